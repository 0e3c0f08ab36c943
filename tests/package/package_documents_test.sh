#!/usr/bin/env bash
# The documents the build writes for the package, against what they describe:
#   package_documents_test.sh BUILD_DIR SOURCE_DIR VERSION
# BUILDINFO: each key, the version, a commit of SOURCE_DIR with its date and
# SOURCE_DATE_EPOCH, and a version for every tool. THIRD-PARTY-NOTICES: for
# each shipped binary, every toolchain archive its link map took a member
# from, by name under that binary, and each such archive's Debian copyright
# file, whole.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 3 3 "$@"
build=$1 source_dir=$2 version=$3
info=$build/package/BUILDINFO notices=$build/package/THIRD-PARTY-NOTICES

value() { sed -n "s/^$1: //p" "$info"; }
check "BUILDINFO says version $version" test "$(value version)" = "$version"
commit=$(value commit)
known_commit() { [[ $commit =~ ^[0-9a-f]{40}$ ]] && git -C "$source_dir" cat-file -e "$commit^{commit}"; }
check "BUILDINFO names a commit of the source, $commit" known_commit
same_date() { [ "$(value 'commit date')" = "$(git -C "$source_dir" show -s --format=%cI "$commit")" ]; }
check "its commit date is the commit's" same_date
same_epoch() { [ "$(value SOURCE_DATE_EPOCH)" = "$(git -C "$source_dir" show -s --format=%ct "$commit")" ]; }
check "its SOURCE_DATE_EPOCH is the commit's time" same_epoch
for tool in 'cross compiler' binutils makensis wixl ISCC osslsigncode; do
    known() { local v; v=$(value "$1"); [ -n "$v" ] && [ "$v" != unknown ] && [ "$v" != 'not used' ]; }
    check "BUILDINFO gives the $tool version ($(value "$tool"))" known "$tool"
done

maps=("$build"/link-maps/*.map)
check "the build wrote link maps" test -f "${maps[0]}"
for map in "${maps[@]}"; do
    target=$(basename "$map" .map)
    # The binary's section: from its "NAME links" line to the next blank line.
    section=$(awk -v t="$target" '$1 ~ ("(^|/)" t "\\.(exe|dll)$") && / links, statically:$/ { on = 1 } on && /^$/ { exit } on' "$notices")
    check "THIRD-PARTY-NOTICES has a section for $target" test -n "$section"
    mapfile -t archives < <(sed -n '/^Archive member included/,/^Discarded input sections/p' "$map" |
        grep -oE '^/[^(]+\.a' | sort -u)
    check "$target's link map names toolchain archives (${#archives[@]})" test ${#archives[@]} -gt 0
    declare -A packages=()
    for archive in "${archives[@]}"; do
        named() { grep -qw -- "$(basename "$1")" <<<"$section"; }
        check "$target: $(basename "$archive") is named in its section" named "$archive"
        packages[$(dpkg -S "$(realpath "$archive")" | sed 's/[,:].*//')]=1
    done
    for package in "${!packages[@]}"; do
        copyright_whole() {
            python3 -c 'import sys; sys.exit(open(sys.argv[1]).read() not in open(sys.argv[2]).read())' \
                "/usr/share/doc/$1/copyright" "$notices"
        }
        check "$target: $package's copyright file is in THIRD-PARTY-NOTICES, whole" copyright_whole "$package"
    done
    unset packages
done
pthreads() {
    if grep -q libwinpthread "${maps[@]}"; then grep -q 'winpthreads' "$notices" && ! grep -q 'winpthreads is linked into none' "$notices"
    else grep -q 'winpthreads is linked into none' "$notices"; fi
}
check "THIRD-PARTY-NOTICES says whether winpthreads is linked, as the maps do" pthreads

checks_done
