#!/usr/bin/env bash
# The documents the build writes for the package, against what they describe:
#   package_documents_test.sh BUILD_DIR SOURCE_DIR VERSION
# BUILDINFO: each key, the version, a commit of SOURCE_DIR with its date and
# SOURCE_DATE_EPOCH, and a version for every tool. THIRD-PARTY-NOTICES: for
# each shipped binary, every toolchain archive its link map took a member
# from, by name under that binary, and each such archive's Debian copyright
# file, whole.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 3 3 "$@"
build=$1 source_dir=$2 version=$3
info=$build/package/BUILDINFO notices=$build/package/THIRD-PARTY-NOTICES
for file in "$info" "$notices"; do
    [ -r "$file" ] || { echo "FAIL cannot read $file"; exit 1; }
done

value() { sed -n "s/^$1: //p" "$info"; }
built_version=$(value version)
check "BUILDINFO says version $version ($built_version)" test "$built_version" = "$version"
commit=$(value commit)
known_commit() { [[ $commit =~ ^[0-9a-f]{40}$ ]] && git -C "$source_dir" cat-file -e "$commit^{commit}"; }
check "BUILDINFO names a commit of the source, $commit" known_commit
# same_as_commit KEY FORMAT: BUILDINFO's KEY is the commit's git show --format=FORMAT.
same_as_commit() {
    local given actual
    given=$(value "$1")
    actual=$(git -C "$source_dir" show -s --format="$2" "$commit") && [ "$given" = "$actual" ]
}
check "its commit date is the commit's" same_as_commit 'commit date' %cI
check "its SOURCE_DATE_EPOCH is the commit's time" same_as_commit SOURCE_DATE_EPOCH %ct
known() { local v; v=$(value "$1"); [ -n "$v" ] && [ "$v" != unknown ] && [ "$v" != 'not used' ]; }
for tool in 'cross compiler' binutils makensis wixl ISCC osslsigncode; do
    tool_version=$(value "$tool")
    check "BUILDINFO gives the $tool version ($tool_version)" known "$tool"
done

maps=("$build"/link-maps/*.map)
check "the build wrote link maps" test -f "${maps[0]}"
for map in "${maps[@]}"; do
    target=$(basename "$map" .map)
    # The binary's section: from its "NAME links" line to the next blank line.
    section=$(awk -v t="$target" '$1 ~ ("(^|/)" t "\\.(exe|dll)$") && / links, statically:$/ { on = 1 } on && /^$/ { exit } on' "$notices")
    check "THIRD-PARTY-NOTICES has a section for $target" test -n "$section"
    archive_list=$(sed -n '/^Archive member included/,/^Discarded input sections/p' "$map" |
        grep -oE '^/[^(]+\.a' | sort -u) || archive_list=''
    archives=()
    [ -z "$archive_list" ] || mapfile -t archives <<<"$archive_list"
    check "$target's link map names toolchain archives (${#archives[@]})" test ${#archives[@]} -gt 0
    declare -A packages=()
    for archive in "${archives[@]}"; do
        archive_name=${archive##*/}
        named() { grep -qw -- "$archive_name" <<<"$section"; }
        check "$target: $archive_name is named in its section" named
        real=$(realpath "$archive")
        owner=$(dpkg -S "$real" | sed 's/[,:].*//') || owner=''
        check "$target: $archive_name comes from a Debian package (${owner:-dpkg -S names none})" test -n "$owner"
        [ -z "$owner" ] || packages[$owner]=1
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
