#!/usr/bin/env bash
# scripts/verify-release.sh on a package that release_test.sh made
# (RELEASE_DIR: its out/ and the source/ it was released from; the signed
# case's, or for the unsigned_* cases the unsigned case's), as it is and with
# one fault planted:
#
#   verify_release_test.sh RELEASE_DIR PKI_DIR OBJDUMP WORK_DIR CASE
#
# CASE, one ctest test each:
#   good                  passes, one line per file; names each signature it checked,
#                         and the NSIS installer's uninstaller as out of its reach
#   good_rebuild          --rebuild from the source's commit passes: the programs and the DLL match
#   changed_byte          one byte of the exe's code changed: its checksum and signature fail
#   wrong_checksum_line   SHA256SUMS gives LICENSE a wrong digest: LICENSE fails
#   unsigned_file         the DLL shipped without its signature (checksum updated): it fails
#   other_source          an exe built from other source (another version), signed and
#                         time-stamped with the same key, checksum updated: passes without
#                         --rebuild, and --rebuild names the exe
#   unsigned_package      an unsigned release: its first and last lines say UNSIGNED,
#                         every checksum holds, and it fails for that alone
#   unsigned_allowed      the same with --allow-unsigned: passes, still saying UNSIGNED
#   unsigned_changed_byte the same with one byte of the exe changed: fails on its checksum
#   unsigned_rebuild      --rebuild --allow-unsigned: passes, the binaries are the rebuild's
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 5 5 "$@"
release_dir=$1 pki=$2 objdump=$3 work=$4 case_name=$5
verify_timeout_seconds=900
start_timeout_seconds=20

rm -rf "$work"
mkdir -p "$work/tmp"
zips=("$release_dir"/out/*.zip)
if [ ${#zips[@]} -ne 1 ] || [ ! -f "${zips[0]}" ]; then echo "no released package in $release_dir/out" >&2; exit 1; fi
zip=${zips[0]} name=$(basename "${zips[0]}" .zip)
tsa=''
# The server ends by the signal sent: its status is no failure of this test.
trap '[ -z "$tsa" ] || { kill "$tsa" 2>/dev/null || true; wait "$tsa" 2>/dev/null || true; }' EXIT

# verify LOG [OPTION...]: verify-release.sh on the package as planted; sets status.
verify() {
    local log=$1
    shift
    status=0
    TMPDIR=$work/tmp timeout -k 10 "$verify_timeout_seconds" bash "$source_dir/scripts/verify-release.sh" \
        "$package" --ca-file "$pki/root.pem" "$@" >"$log" 2>&1 || status=$?
    echo "--- verify-release.sh $* exit status $status; its output:"
    sed 's/^/    /' "$log"
}

# The package unpacked into WORK_DIR/planted/NAME, changed there, packed again.
unpack() { mkdir -p "$work/planted" && (cd "$work/planted" && cmake -E tar xf "$zip"); top=$work/planted/$name; }
repack() { package=$work/$name.zip && (cd "$work/planted" && cmake -E tar cf "$package" --format=zip "$name"); }
# resum FILE: SHA256SUMS gives FILE its new digest, so that only what is planted fails.
resum() {
    local digest
    digest=$(cd "$top" && sha256sum "$1" | cut -d' ' -f1)
    sed -i "s|^[0-9a-f]\{64\}  $1\$|$digest  $1|" "$top/SHA256SUMS"
}
line_for() { grep -E "^(ok  |FAIL) $1: " "$2"; }
says() { line_for "$1" "$3" | grep -q -- "$2"; }
first_line_has() { head -n 1 "$2" | grep -q -- "$1"; }
last_line_has() { tail -n 1 "$2" | grep -q -- "$1"; }
left_nothing() { local left; left=$(ls -A "$work/tmp") && [ -z "$left" ]; }
# lines LOG PATTERN: how many of LOG's lines match PATTERN.
lines() { grep -c -- "$2" "$1" || true; }

# The package as released passes: one line per file, every one ok, then the verdict.
passes() {
    local log=$1 files ok_lines fail_lines
    files=$(cd "$top" && find . -type f | wc -l)
    ok_lines=$(lines "$log" '^ok   ')
    fail_lines=$(lines "$log" '^FAIL')
    check "verify-release.sh passed" test "$status" -eq 0
    check "its last line says PASSED" last_line_has 'verify-release: PASSED' "$log"
    check "one ok line for each of the $files files ($ok_lines)" test "$ok_lines" -eq "$files"
    check "no FAIL line ($fail_lines)" test "$fail_lines" -eq 0
}
# fails_for LOG FILE REASON: the verdict fails, and FILE's line gives REASON.
fails_for() {
    check "verify-release.sh failed (exit 1)" test "$status" -eq 1
    check "its last line says FAILED" last_line_has 'verify-release: FAILED' "$1"
    check "$2's line fails: /$3/" says "$2" "$3" "$1"
    fail_line() { line_for "$1" "$2" | grep -q '^FAIL'; }
    check "$2's line starts with FAIL" fail_line "$2" "$1"
}
# The signatures a signed package holds: each file the release signs, and
# the DLL its MSI embeds; and the one out of reach, the NSIS uninstaller.
names_its_signatures() {
    local log=$1 path listed checked
    listed=$(bash "$source_dir/scripts/package-files.sh" --signed)
    checked=$(sed -n 's/^signatures checked (\([0-9]*\)): .*/\1/p' "$log")
    count=$(wc -l <<<"$listed")
    check "it says it checked $((count + 1)) signatures (said: $checked)" test "$checked" = $((count + 1))
    while read -r path; do
        check "its signatures line names $path" grep -qE "^signatures checked .*[:,] $path(,|\$)" "$log"
    done <<<"$listed"
    check "and the DLL embedded in the MSI" \
        grep -q '^signatures checked .*the embedded custom action DLL of integration/msi/kestry.msi' "$log"
    check "it says the NSIS installer's uninstaller is out of its reach" \
        grep -q '^signatures not checked (1): the uninstaller inside integration/nsis/kestry_setup.exe' "$log"
    check "its last line counts what it checked" last_line_has "$checked signatures checked, 1 not reachable" "$log"
}
# says_unsigned LOG: the first and the last line say the package is unsigned.
says_unsigned() {
    check "its first line says UNSIGNED" first_line_has "is an UNSIGNED package" "$1"
    check "its last line says UNSIGNED" last_line_has "UNSIGNED package" "$1"
}

start_tsa() {
    python3 "$source_dir/tests/signing/tsa-server.py" --signer "$pki/tsa.pem" --key "$pki/tsa.key" \
        --port-file "$work/tsa-port" &
    tsa=$!
    local waited=0
    until [ -s "$work/tsa-port" ]; do
        sleep 0.1
        waited=$((waited + 1))
        [ "$waited" -lt $((start_timeout_seconds * 10)) ] ||
            { echo "the time-stamping server did not start within $start_timeout_seconds s" >&2; exit 1; }
    done
}

unpack
case $case_name in
good)
    repack
    verify "$work/verify.log"
    passes "$work/verify.log"
    names_its_signatures "$work/verify.log"
    ;;
good_rebuild)
    repack
    verify "$work/verify.log" --rebuild --source "$release_dir/source"
    passes "$work/verify.log"
    check "the exe is the rebuild's" says remove_install_keys.exe 'the same bytes as the rebuild' "$work/verify.log"
    check "the checker is the rebuild's" says uninstaller_check/uninstaller_check.exe 'the same bytes as the rebuild' \
        "$work/verify.log"
    check "the DLL is the rebuild's" says integration/msi/run_remove_install_keys.dll 'the same bytes as the rebuild' \
        "$work/verify.log"
    ;;
changed_byte | unsigned_changed_byte)
    bash "$source_dir/tests/signing/change-code-byte.sh" "$objdump" "$top/remove_install_keys.exe" "$work/changed.exe"
    mv "$work/changed.exe" "$top/remove_install_keys.exe"
    repack
    verify "$work/verify.log"
    fails_for "$work/verify.log" remove_install_keys.exe 'checksum does not match SHA256SUMS'
    if [ "$case_name" = changed_byte ]; then
        check "and its signature does not verify" says remove_install_keys.exe 'the signature does not verify' \
            "$work/verify.log"
    else
        says_unsigned "$work/verify.log"
    fi
    ;;
wrong_checksum_line)
    empty_digest=$(printf '' | sha256sum | cut -d' ' -f1)
    sed -i "s|^[0-9a-f]\{64\}  LICENSE\$|$empty_digest  LICENSE|" "$top/SHA256SUMS"
    repack
    verify "$work/verify.log"
    fails_for "$work/verify.log" LICENSE 'checksum does not match SHA256SUMS'
    ;;
unsigned_file)
    dll=integration/msi/run_remove_install_keys.dll
    osslsigncode remove-signature -in "$top/$dll" -out "$work/unsigned.dll" >/dev/null
    mv "$work/unsigned.dll" "$top/$dll"
    resum "$dll"
    repack
    verify "$work/verify.log"
    fails_for "$work/verify.log" "$dll" 'no signature'
    check "its checksum line holds" says "$dll" 'checksum ok' "$work/verify.log"
    ;;
other_source)
    # Another version of the same source: a different exe, signed as a release would.
    other=$work/other
    bash "$here/snapshot-tree.sh" "$release_dir/source" "$other"
    sed -i 's/^project(\([^)]*\) VERSION [0-9.]*/project(\1 VERSION 9.8.7.6/' "$other/CMakeLists.txt"
    build_other() {
        (cd "$other" && cmake --preset release -B "$other/build" -DBUILD_INNO_EXAMPLE=OFF &&
            cmake --build "$other/build" -j2 --target remove_install_keys) >"$work/other-build.log" 2>&1 ||
            { tail -n 20 "$work/other-build.log"; return 1; }
    }
    check "an exe built from other source" build_other
    start_tsa
    sign_other() {
        local port
        port=$(cat "$work/tsa-port")
        bash "$source_dir/scripts/sign.sh" --pkcs12 "$pki/codesign.p12" --password-file "$pki/codesign.pass" \
            --timestamp-url "http://127.0.0.1:$port/" \
            --out "$top/remove_install_keys.exe" "$other/build/tool/remove_install_keys.exe"
    }
    rm -f "$top/remove_install_keys.exe"
    check "signed and time-stamped with the release's key" sign_other
    resum remove_install_keys.exe
    repack
    verify "$work/verify-signatures.log"
    check "without --rebuild it passes: correctly signed, checksums hold" test "$status" -eq 0
    verify "$work/verify.log" --rebuild --source "$release_dir/source"
    fails_for "$work/verify.log" remove_install_keys.exe 'differs from the rebuild'
    check "the DLL is still the rebuild's" says integration/msi/run_remove_install_keys.dll \
        'the same bytes as the rebuild' "$work/verify.log"
    ;;
unsigned_package)
    repack
    verify "$work/verify.log"
    says_unsigned "$work/verify.log"
    check "it failed (exit 1)" test "$status" -eq 1
    problems=$(sed -n 's/^verify-release: FAILED: .*: \([0-9]*\) problem(s): .*/\1/p' "$work/verify.log")
    check "for one problem ($problems)" test "$problems" = 1
    check "the package's line says why" says package 'UNSIGNED.*--allow-unsigned' "$work/verify.log"
    sums=$(lines "$work/verify.log" 'checksum ok')
    files=$(cd "$top" && find . -type f ! -name SHA256SUMS | wc -l)
    check "every checksum holds ($sums of $files)" test "$sums" -eq "$files"
    ;;
unsigned_allowed | unsigned_rebuild)
    repack
    rebuild=()
    [ "$case_name" = unsigned_allowed ] || rebuild=(--rebuild --source "$release_dir/source")
    verify "$work/verify.log" --allow-unsigned "${rebuild[@]}"
    says_unsigned "$work/verify.log"
    passes "$work/verify.log"
    if [ "$case_name" = unsigned_rebuild ]; then
        for file in remove_install_keys.exe uninstaller_check/uninstaller_check.exe \
            integration/msi/run_remove_install_keys.dll; do
            check "$file is the rebuild's" says "$file" 'the same bytes as the rebuild' "$work/verify.log"
        done
    fi
    ;;
*) echo "unknown case $case_name" >&2; exit 2 ;;
esac
check "verify-release.sh left nothing in its temporary folder" left_nothing

checks_done
