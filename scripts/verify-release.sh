#!/usr/bin/env bash
# Verifies a release package, for anyone holding one and a clone of this
# repository:
#
#   verify-release.sh ZIP [--ca-file PEM] [--tsa-ca-file PEM] [--rebuild] [--source REPO]
#                     [--allow-unsigned]
#
# Its first line says whether the package is signed and what it checks; then
# the signatures it checked and those out of its reach, one line per file,
# and a verdict. It checks:
#   - SHA256SUMS: every line is a checksum line, every file it names has
#     that SHA-256, and every other file of the package is named in it;
#   - every PE file (.exe, .dll) and MSI (.msi) in the package, and the custom
#     action DLL embedded in the MSI: an Authenticode signature that verifies
#     against --ca-file and an RFC 3161 time stamp that verifies against
#     --tsa-ca-file (scripts/signature.sh; defaults: the system's CA bundle,
#     and --ca-file's). The uninstaller inside an NSIS installer is out of
#     reach: NSIS writes it out at install time, and says so;
#   - an unsigned package (no signable file has a signature): its first and
#     last lines say UNSIGNED; the checksums (and with --rebuild the
#     binaries) are still checked; it passes only with --allow-unsigned;
#   - with --rebuild: BUILDINFO's commit, checked out in a temporary clone of
#     REPO (default: the repository holding this script), built the release
#     way (CMake preset "release"; the programs and the custom action DLL
#     only: remove_install_keys.exe, uninstaller_check.exe and
#     run_remove_install_keys.dll), and compared with the shipped ones less
#     their signatures (osslsigncode remove-signature), byte for byte.
#     Debian 12's MinGW-w64 toolchain, as BUILDINFO names it, gives the
#     same bytes.
# Exit status: 0 when everything verifies, 1 when something does not (the
# verdict names it), 2 for a wrong command line.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
check_timeout_seconds=120
build_timeout_seconds=1200

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
refuse() { echo "verify-release: $*" >&2; usage >&2; exit 2; }

zip='' ca_file='' tsa_ca_file='' rebuild=false source='' allow_unsigned=false
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --rebuild) rebuild=true; shift; continue ;;
    --allow-unsigned) allow_unsigned=true; shift; continue ;;
    --ca-file | --tsa-ca-file | --source) [ $# -ge 2 ] || refuse "$1 needs a value" ;;
    -*) refuse "unknown option $1" ;;
    *)
        [ -z "$zip" ] || refuse "one package at a time: $zip and $1"
        zip=$1
        shift
        continue
        ;;
    esac
    case $1 in
    --ca-file) ca_file=$(realpath -m -- "$2") ;;
    --tsa-ca-file) tsa_ca_file=$(realpath -m -- "$2") ;;
    --source) source=$(realpath -m -- "$2") ;;
    esac
    shift 2
done
[ -n "$zip" ] || refuse "no package given"
rebuild_words=''
[ "$rebuild" = false ] || rebuild_words="its binaries against a rebuild"
tsa_ca_file=${tsa_ca_file:-$ca_file}
for file in "$zip" "$ca_file" "$tsa_ca_file"; do
    [ -z "$file" ] || [ -r "$file" ] || { echo "verify-release: cannot read $file" >&2; exit 2; }
done
zip=$(realpath -- "$zip")
command -v osslsigncode >/dev/null || { echo "verify-release: needs osslsigncode (Debian package osslsigncode)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/verify-release.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each file's findings, printed as one line per file at the end.
problems=()
declare -A findings=() failed=()
# found NAME ok|FAIL TEXT: one finding about NAME.
found() {
    findings[$1]+="${findings[$1]:+; }$3"
    if [ "$2" = FAIL ]; then
        failed[$1]=1
        problems+=("$1: $3")
    fi
}
verdict() {
    local name
    for name in "${order[@]}"; do
        [ -n "${findings[$name]:-}" ] || continue
        if [ -n "${failed[$name]:-}" ]; then echo "FAIL $name: ${findings[$name]}"; else echo "ok   $name: ${findings[$name]}"; fi
    done
    local name
    name=$(basename "$zip")${unsigned_words:+ ($unsigned_words)}
    if [ ${#problems[@]} -eq 0 ]; then
        echo "verify-release: PASSED: $name: $1"
        exit 0
    fi
    local problem listed=''
    for problem in "${problems[@]}"; do listed+=${listed:+; }$problem; done
    echo "verify-release: FAILED: $name: ${#problems[@]} problem(s): $listed"
    exit 1
}
order=(package)
unsigned_words=''

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip") >/dev/null 2>&1 || { found package FAIL "cannot be unpacked"; verdict ""; }
tops=("$work"/unpacked/*)
if [ ${#tops[@]} -ne 1 ] || [ ! -d "${tops[0]}" ]; then
    found package FAIL "does not hold one folder"
    verdict ""
fi
top=${tops[0]}
cd "$top"
listing=$(find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
files=()
[ -z "$listing" ] || mapfile -t files <<<"$listing"
order=(package SHA256SUMS "${files[@]}")

# SHA256SUMS.
declare -A listed=()
if [ ! -f SHA256SUMS ]; then
    found SHA256SUMS FAIL "missing"
else
    number=0
    # shellcheck disable=SC2094 # found writes no file
    while IFS= read -r line || [ -n "$line" ]; do
        number=$((number + 1))
        if [[ ! $line =~ ^([0-9a-f]{64})\ [\ *](.+)$ ]]; then
            found SHA256SUMS FAIL "line $number is not a checksum line: $line"
            continue
        fi
        digest=${BASH_REMATCH[1]} name=${BASH_REMATCH[2]}
        listed[$name]=1
        if [ ! -f "$name" ]; then
            order+=("$name")
            found "$name" FAIL "named in SHA256SUMS, not in the package"
            continue
        fi
        actual=$(sha256sum <"$name" | cut -d' ' -f1) || actual=unreadable
        if [ "$actual" = "$digest" ]; then
            found "$name" ok "checksum ok"
        else
            found "$name" FAIL "checksum does not match SHA256SUMS"
        fi
    done <SHA256SUMS
    [ -n "${failed[SHA256SUMS]:-}" ] || found SHA256SUMS ok "$number checksum lines"
    for name in "${files[@]}"; do
        [ -n "${listed[$name]:-}" ] || found "$name" FAIL "not named in SHA256SUMS"
    done
fi

# Signatures and time stamps, of every .exe, .dll and .msi and of the DLL an
# MSI embeds. NSIS writes its uninstaller out of the installer's compressed
# data at install time: that signature is out of reach here.
# shellcheck source=scripts/signature.sh
source "$here/signature.sh"
signature_check_timeout_seconds=$check_timeout_seconds
nsis_marker='\xEF\xBE\xAD\xDENullsoftInst'
signables=() states=() checked=() unreachable=()
# signable FILE NAME [WHAT]: FILE's signature checked, for NAME (WHAT: the part of it FILE is).
signable() {
    signature_check "$1" "$ca_file" "$tsa_ca_file" || true
    local text
    text=$(signature_state_text)
    signables+=("$2|${3:+$3: }$text")
    states+=("$signature_state")
    checked+=("${3:+the $3 of }$2")
}
for name in "${files[@]}"; do
    case $name in *.exe | *.dll | *.msi) signable "$name" "$name" ;; esac
    if [[ $name == *.exe ]] && LC_ALL=C grep -qaP "$nsis_marker" "$name"; then
        unreachable+=("the uninstaller inside $name (NSIS writes it out at install time; release.sh checks it in the build tree)")
    fi
    if [[ $name == *.msi ]]; then
        if ! command -v msiinfo >/dev/null; then
            unreachable+=("the custom action DLL embedded in $name (msiinfo missing: Debian package msitools)")
        elif timeout -k 10 "$check_timeout_seconds" msiinfo extract "$name" Binary.RunRemoveInstallKeysDll \
            >"$work/embedded.dll" 2>/dev/null && [ -s "$work/embedded.dll" ]; then
            signable "$work/embedded.dll" "$name" "embedded custom action DLL"
        else
            found "$name" FAIL "holds no custom action DLL (Binary.RunRemoveInstallKeysDll)"
        fi
    fi
done
[ ${#signables[@]} -gt 0 ] || found package FAIL "holds no .exe, .dll or .msi to verify"

# A package is unsigned when none of its signable files has a signature; then
# that is its one fault, forgiven by --allow-unsigned.
unsigned=false
if [ ${#states[@]} -gt 0 ]; then
    unsigned=true
    for state in "${states[@]}"; do [ "$state" = unsigned ] || unsigned=false; done
fi
for index in "${!signables[@]}"; do
    IFS='|' read -r name text <<<"${signables[$index]}"
    if [ "$unsigned" = true ]; then
        found "$name" ok "$text"
    elif [ "${states[$index]}" = timestamped ]; then
        found "$name" ok "$text"
    else
        found "$name" FAIL "$text"
    fi
done
package_name=$(basename "$zip")
# joined ITEM...: the items, comma-separated.
joined() { local item items=''; for item in "$@"; do items+=${items:+, }$item; done; echo "$items"; }
if [ "$unsigned" = true ]; then
    checks="its checksums${rebuild_words:+ and $rebuild_words}"
    echo "verify-release: $package_name is an UNSIGNED package (none of its ${#signables[@]} signable files has a signature): checking $checks"
    if [ "$allow_unsigned" = true ]; then
        unsigned_words="UNSIGNED package (--allow-unsigned)"
    else
        found package FAIL "UNSIGNED: none of its ${#signables[@]} signable files has a signature (--allow-unsigned accepts that)"
        unsigned_words="UNSIGNED package"
    fi
    summary="$((${#files[@]} + 1)) files, no signature"
else
    echo "verify-release: $package_name: checking its checksums and ${#checked[@]} signatures${rebuild_words:+, and $rebuild_words}"
    checked_list=$(joined "${checked[@]}")
    echo "signatures checked (${#checked[@]}): $checked_list"
    summary="$((${#files[@]} + 1)) files, ${#checked[@]} signatures checked"
fi
if [ ${#unreachable[@]} -gt 0 ]; then
    unreachable_list=$(joined "${unreachable[@]}")
    echo "signatures not checked (${#unreachable[@]}): $unreachable_list"
    summary+=", ${#unreachable[@]} not reachable"
fi
[ "$rebuild" = true ] || verdict "$summary"

# The rebuild: the commit BUILDINFO names, built the release way.
# info KEY: BUILDINFO's value for KEY; nothing when it has none.
info() {
    [ -f BUILDINFO ] || return 0
    awk -v key="$1: " 'index($0, key) == 1 && !done { print substr($0, length(key) + 1); done = 1 }' BUILDINFO
}
commit=$(info commit)
if [[ ! $commit =~ ^[0-9a-f]{40}$ ]]; then
    order+=(BUILDINFO)
    found BUILDINFO FAIL "names no commit to rebuild"
    verdict "$summary"
fi
case $(info 'source tree') in
clean) ;;
*) echo "note the package was built from a dirty tree: its commit alone need not give the same files" ;;
esac
source=${source:-$(git -C "$here" rev-parse --show-toplevel)}
clone=$work/source
echo "rebuilding commit $commit from $source (the programs and the custom action DLL)"
if ! git clone -q --no-checkout "$source" "$clone" 2>"$work/clone.log" ||
    ! git -C "$clone" checkout -q "$commit" 2>>"$work/clone.log"; then
    sed 's/^/    /' "$work/clone.log"
    found package FAIL "its commit $commit is not in $source (fetch it first)"
    verdict "$summary"
fi
build=$work/build
# What is rebuilt and compared: target -> its file in the package and in the build tree.
declare -A rebuilt=(
    [remove_install_keys]="remove_install_keys.exe tool/remove_install_keys.exe"
    [uninstaller_check]="uninstaller_check/uninstaller_check.exe uninstaller_check/uninstaller_check.exe"
    [run_remove_install_keys]="integration/msi/run_remove_install_keys.dll integration/msi/run_remove_install_keys.dll")
built() {
    (cd "$clone" && SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD) &&
        export SOURCE_DATE_EPOCH &&
        timeout -k 10 "$build_timeout_seconds" cmake --preset release -B "$build" -DBUILD_INNO_EXAMPLE=OFF &&
        timeout -k 10 "$build_timeout_seconds" cmake --build "$build" -j2 --target "${!rebuilt[@]}")
}
if ! built >"$work/build.log" 2>&1; then
    tail -n 20 "$work/build.log" | sed 's/^/    /'
    found package FAIL "the rebuild of $commit failed"
    verdict "$summary"
fi
for line in 'cross compiler' binutils; do
    shipped_tool=$(info "$line")
    here_tool=$(sed -n "s/^$line: //p" "$build/package/BUILDINFO")
    [ "$shipped_tool" = "$here_tool" ] ||
        echo "note $line: the package was built with $shipped_tool, this rebuild with $here_tool"
done
# compare NAME BUILT: the shipped file less its signature is BUILT, byte for byte.
compare() {
    local name=$1 built_file=$2 difference
    if [ ! -f "$name" ]; then
        order+=("$name")
        found "$name" FAIL "not in the package, to compare with the rebuild"
        return
    fi
    rm -f "$work/removed"
    if ! timeout -k 10 "$check_timeout_seconds" osslsigncode remove-signature -in "$name" -out "$work/removed" \
        >/dev/null 2>&1; then
        cp "$name" "$work/removed"
    fi
    if difference=$(cmp "$work/removed" "$built_file" 2>&1); then
        found "$name" ok "less its signature, the same bytes as the rebuild"
    else
        found "$name" FAIL "differs from the rebuild of $commit (${difference##*: })"
    fi
}
for target in "${!rebuilt[@]}"; do
    read -r shipped built_file <<<"${rebuilt[$target]}"
    compare "$shipped" "$build/$built_file"
done
verdict "$summary, the programs and the DLL rebuilt from $commit"
