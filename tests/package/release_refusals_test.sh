#!/usr/bin/env bash
# What scripts/release.sh refuses to release, and the dirty release it makes
# on request, from a clean commit of the working tree (snapshot-tree.sh)
# with one thing changed:
#
#   release_refusals_test.sh WORK_DIR CASE
#
# CASE, one ctest test each:
#   untracked_file      a file git does not know: refused
#   uncommitted_change  a tracked file changed: refused
#   no_changelog_entry  CHANGELOG.md, committed, lacks the version: refused
#   allow_dirty         an untracked file and --allow-dirty (unsigned, --without-inno):
#                       released, and the package's name and BUILDINFO say dirty
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 2 2 "$@"
work=$1 case_name=$2
release_timeout_seconds=600

rm -rf "$work"
mkdir -p "$work/tmp"
tree=$work/source out=$work/out log=$work/release.log
bash "$here/snapshot-tree.sh" "$source_dir" "$tree" || { echo "cannot make a clean commit of the source tree" >&2; exit 1; }
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")

release() {
    status=0
    (cd "$tree" && TMPDIR=$work/tmp timeout -k 10 "$release_timeout_seconds" bash scripts/release.sh \
        --out "$out" "$@") >"$log" 2>&1 || status=$?
    echo "--- release.sh exit status $status; its output:"
    sed 's/^/    /' "$log"
}
commit_all() { git -C "$tree" -c user.name=test -c user.email=test@localhost commit -q -am "$1"; }

expect=refused message=''
case $case_name in
untracked_file)
    echo stray >"$tree/stray.txt"
    release
    message='uncommitted changes or untracked files'
    ;;
uncommitted_change)
    echo >>"$tree/tool/main.cpp"
    release
    message='uncommitted changes or untracked files'
    ;;
no_changelog_entry)
    sed -i "s/^## \[$version\]/## [0.0.0.1]/" "$tree/CHANGELOG.md"
    commit_all "A changelog without the version's entry"
    release
    message="CHANGELOG.md has no entry for version $version"
    ;;
allow_dirty)
    echo stray >"$tree/stray.txt"
    release --allow-dirty --without-inno
    expect=released
    ;;
*) echo "unknown case $case_name" >&2; exit 2 ;;
esac

last_line_has() { tail -n 1 "$log" | grep -q -- "$1"; }
left_nothing() { local left; left=$(ls -A "$work/tmp") && [ -z "$left" ]; }
check "release.sh left nothing in its temporary folder" left_nothing
if [ "$expect" = refused ]; then
    check "release.sh was refused" test "$status" -ne 0
    check "it said why: /$message/" grep -q -- "$message" "$log"
    check "its last line says it failed" last_line_has FAILED
    nothing_out() { [ ! -e "$out" ]; }
    check "nothing at the output path" nothing_out
    nothing_built() { ! grep -q 'configuring a clean build tree' "$log"; }
    check "it refused before building" nothing_built
else
    package_name=remove_install_keys-$version-win32-dirty-partial-unsigned.zip
    check "release.sh succeeded" test "$status" -eq 0
    only_the_package() { local held; held=$(ls -A "$out") && [ "$held" = "$package_name" ]; }
    check "the output path holds $package_name" only_the_package
    buildinfo_dirty() {
        (cd "$work" && cmake -E tar xf "$out/$package_name") &&
            grep -x 'source tree: dirty (uncommitted changes or untracked files)' "$work/${package_name%.zip}/BUILDINFO"
    }
    check "its BUILDINFO says the source tree was dirty" buildinfo_dirty
fi

checks_done
