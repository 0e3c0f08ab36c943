#!/usr/bin/env bash
# install_tree_test.sh BUILD_DIR WORK_DIR: `cmake --install` of the build
# tree installs exactly the files cmake/package-files.txt lists, with a
# SHA256SUMS that matches them.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 2 ] || { echo "usage: install_tree_test.sh BUILD_DIR WORK_DIR" >&2; exit 2; }
build=$1 prefix=$2/prefix
rm -rf "$prefix"

timeout -k 10 120 cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL cmake --install"; exit 1; }
expected=$(bash "$here/../../scripts/package-files.sh")
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
failures=0
if [ -n "$expected" ] && [ "$expected" = "$installed" ]; then
    echo "ok   the install tree holds exactly the files cmake/package-files.txt lists"
else
    echo "FAIL the install tree is not cmake/package-files.txt's list:"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$installed") | sed 's/^/    /'
    failures=1
fi
if (cd "$prefix" && sha256sum --quiet --strict -c SHA256SUMS); then
    echo "ok   its SHA256SUMS matches its files"
else
    echo "FAIL its SHA256SUMS does not match its files"
    failures=1
fi
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$prefix/SHA256SUMS" | sort)
if [ "$listed" = "$(grep -vx SHA256SUMS <<<"$installed")" ]; then
    echo "ok   SHA256SUMS covers every other file"
else
    echo "FAIL SHA256SUMS does not cover every other file:"
    diff <(printf '%s\n' "$listed") <(grep -vx SHA256SUMS <<<"$installed") | sed 's/^/    /'
    failures=1
fi
exit "$failures"
