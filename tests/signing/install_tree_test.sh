#!/usr/bin/env bash
# install_tree_test.sh BUILD_DIR WORK_DIR: `cmake --install` of the build
# tree installs exactly the files cmake/package-files.txt lists, with a
# SHA256SUMS that matches them.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 2 2 "$@"
build=$1 prefix=$2/prefix
rm -rf "$prefix"

timeout -k 10 120 cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL cmake --install"; exit 1; }
expected=$(bash "$here/../../scripts/package-files.sh")
installed=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)

# same_lines WANTED GOT: the same lines; where not, their difference, indented.
same_lines() {
    if [ -z "$1" ] || [ "$1" != "$2" ]; then
        diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") | sed 's/^/    /'
        return 1
    fi
}
check "the install tree holds exactly the files cmake/package-files.txt lists" same_lines "$expected" "$installed"
sums_match() { (cd "$prefix" && sha256sum --quiet --strict -c SHA256SUMS); }
check "its SHA256SUMS matches its files" sums_match
summed=$(sed 's/^[0-9a-f]\{64\}  //' "$prefix/SHA256SUMS" | LC_ALL=C sort)
others=$(grep -vx SHA256SUMS <<<"$installed") || others=''
check "SHA256SUMS covers every other file" same_lines "$summed" "$others"
checks_done
