#!/usr/bin/env bash
# scripts/verify-release.sh on the package that release_test.sh's signed case
# made (RELEASE_DIR: its out/ and the source/ it was released from), as it
# is and with one fault planted:
#
#   verify_release_test.sh RELEASE_DIR PKI_DIR OBJDUMP WORK_DIR CASE
#
# CASE, one ctest test each:
#   good                  passes, one line per file
#   good_rebuild          --rebuild from the source's commit passes: the programs and the DLL match
#   changed_byte          one byte of the exe's code changed: its checksum and signature fail
#   wrong_checksum_line   SHA256SUMS gives LICENSE a wrong digest: LICENSE fails
#   unsigned_file         the DLL shipped without its signature (checksum updated): it fails
#   other_source          an exe built from other source (another version), signed and
#                         time-stamped with the same key, checksum updated: passes without
#                         --rebuild, and --rebuild names the exe
set -uo pipefail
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
trap '[ -z "$tsa" ] || { kill "$tsa" 2>/dev/null; wait "$tsa" 2>/dev/null; }' EXIT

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
last_line_has() { tail -n 1 "$2" | grep -q -- "$1"; }
left_nothing() { [ -z "$(ls -A "$work/tmp")" ]; }

# The package as released passes: one line per file, every one ok, then the verdict.
passes() {
    local log=$1 files
    files=$(cd "$top" && find . -type f | wc -l)
    check "verify-release.sh passed" test "$status" -eq 0
    check "its last line says PASSED" last_line_has 'verify-release: PASSED' "$log"
    check "one ok line for each of the $files files" test "$(grep -c '^ok   ' "$log")" -eq "$files"
    check "no FAIL line" test "$(grep -c '^FAIL' "$log")" -eq 0
}
# fails_for LOG FILE REASON: the verdict fails, and FILE's line gives REASON.
fails_for() {
    check "verify-release.sh failed (exit 1)" test "$status" -eq 1
    check "its last line says FAILED" last_line_has 'verify-release: FAILED' "$1"
    check "$2's line fails: /$3/" says "$2" "$3" "$1"
    fail_line() { line_for "$1" "$2" | grep -q '^FAIL'; }
    check "$2's line starts with FAIL" fail_line "$2" "$1"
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
changed_byte)
    bash "$source_dir/tests/signing/change-code-byte.sh" "$objdump" "$top/remove_install_keys.exe" "$work/changed.exe" &&
        mv "$work/changed.exe" "$top/remove_install_keys.exe"
    repack
    verify "$work/verify.log"
    fails_for "$work/verify.log" remove_install_keys.exe 'checksum does not match SHA256SUMS'
    check "and its signature does not verify" says remove_install_keys.exe 'the signature does not verify' "$work/verify.log"
    ;;
wrong_checksum_line)
    sed -i "s|^[0-9a-f]\{64\}  LICENSE\$|$(printf '' | sha256sum | cut -d' ' -f1)  LICENSE|" "$top/SHA256SUMS"
    repack
    verify "$work/verify.log"
    fails_for "$work/verify.log" LICENSE 'checksum does not match SHA256SUMS'
    ;;
unsigned_file)
    dll=integration/msi/run_remove_install_keys.dll
    osslsigncode remove-signature -in "$top/$dll" -out "$work/unsigned.dll" >/dev/null && mv "$work/unsigned.dll" "$top/$dll"
    resum "$dll"
    repack
    verify "$work/verify.log"
    fails_for "$work/verify.log" "$dll" 'no signature'
    check "its checksum line holds" says "$dll" 'checksum ok' "$work/verify.log"
    ;;
other_source)
    # Another version of the same source: a different exe, signed as a release would.
    other=$work/other
    bash "$here/snapshot-tree.sh" "$release_dir/source" "$other" &&
        sed -i 's/^project(\([^)]*\) VERSION [0-9.]*/project(\1 VERSION 9.8.7.6/' "$other/CMakeLists.txt"
    build_other() {
        (cd "$other" && cmake --preset release -B "$other/build" -DBUILD_INNO_EXAMPLE=OFF &&
            cmake --build "$other/build" -j2 --target remove_install_keys) >"$work/other-build.log" 2>&1 ||
            { tail -n 20 "$work/other-build.log"; return 1; }
    }
    check "an exe built from other source" build_other
    start_tsa
    sign_other() {
        bash "$source_dir/scripts/sign.sh" --pkcs12 "$pki/codesign.p12" --password-file "$pki/codesign.pass" \
            --timestamp-url "http://127.0.0.1:$(cat "$work/tsa-port")/" \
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
*) echo "unknown case $case_name" >&2; exit 2 ;;
esac
check "verify-release.sh left nothing in its temporary folder" left_nothing

checks_done
