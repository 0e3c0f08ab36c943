#!/usr/bin/env bash
# scripts/release.sh end to end, offline: the throwaway PKI in PKI_DIR and a
# local RFC 3161 time-stamping server on 127.0.0.1 (tsa-server.py). It
# releases from WORK_DIR/source, a clean commit of the working tree
# (tests/package/snapshot-tree.sh), as a release needs. Only the signed
# case builds the Inno Setup installer (under Wine); the others release
# --without-inno, a package named partial.
#
#   release_test.sh PKI_DIR UNSIGNED_EXE VERSION WORK_DIR CASE
#
# UNSIGNED_EXE is the exe as a build of the same sources makes it: the
# released exe without its signature must be that, byte for byte.
# CASE, one ctest test each:
#   signed                 PKCS#12 and a password file; the first time-stamp URL
#                          does not answer, the second does
#   password_on_stdin      PKCS#12, the password on standard input (--password-file -)
#   pkcs11_token           the key on a SoftHSM token (PKCS#11), its PIN in a file
#   unsigned               no key: a package named unsigned
#   wrong_password         refused, nothing left behind
#   unreachable_timestamp  no time-stamping server answers: refused
#   untrusted_timestamp    a time stamp signed under a root nobody trusts: refused
#   garbage_timestamp      a server that answers with no time stamp: refused
# A case that releases leaves its package unpacked in WORK_DIR/unpacked, and
# its source in WORK_DIR/source.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 5 5 "$@"
pki=$1 unsigned_exe=$2 version=$3 work=$4 case_name=$5
release_timeout_seconds=600
start_timeout_seconds=20

rm -rf "$work"
# The time-stamping servers' temporary folder is apart from release.sh's.
mkdir -p "$work/tmp" "$work/tsa-tmp"
bash "$source_dir/tests/package/snapshot-tree.sh" "$source_dir" "$work/source" ||
    { echo "cannot make a clean commit of the source tree in $work/source" >&2; exit 1; }
# The Wine runner's VM image, where Wine runs in one: the tree's own cache, not a new one per snapshot.
export WINE_VM_DIR=${WINE_VM_DIR:-$source_dir/build/wine-vm}
out=$work/out log=$work/release.log
servers=() servers_started=0
stop_servers() {
    local pid
    # A server ends by the signal sent: its status is no failure of this test.
    for pid in "${servers[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    servers=()
}
trap stop_servers EXIT

# start_tsa SIGNER [--reply garbage]: a time-stamping server signing with
# $pki/SIGNER.pem; sets url.
start_tsa() {
    local signer=$1 port_file=$work/tsa-$1-port
    shift
    TMPDIR=$work/tsa-tmp python3 "$here/tsa-server.py" --signer "$pki/$signer.pem" --key "$pki/$signer.key" \
        --port-file "$port_file" "$@" &
    servers+=($!)
    servers_started=$((servers_started + 1))
    local waited=0
    until [ -s "$port_file" ]; do
        sleep 0.1
        waited=$((waited + 1))
        if [ "$waited" -ge $((start_timeout_seconds * 10)) ]; then
            echo "the time-stamping server did not start within $start_timeout_seconds s" >&2
            exit 1
        fi
    done
    url=http://127.0.0.1:$(cat "$port_file")/
}

# A URL where nothing listens: a port that was free a moment ago.
closed_url() {
    local port
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    echo "http://127.0.0.1:$port/"
}

# A SoftHSM token in WORK_DIR holding the code-signing key; sets token_key.
make_token() {
    export SOFTHSM2_CONF=$work/softhsm2.conf
    mkdir -p "$work/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/tokens" >"$SOFTHSM2_CONF"
    # A PIN long and random enough that it cannot turn up in the output by chance.
    openssl rand -hex 16 >"$work/pin"
    local pin
    pin=$(cat "$work/pin")
    if ! timeout 60 softhsm2-util --init-token --free --label kestry-test --so-pin 13579 --pin "$pin" >/dev/null ||
        ! timeout 60 softhsm2-util --import "$pki/codesign.pk8" --token kestry-test --label csk --id 01 \
            --pin "$pin" >/dev/null; then
        echo "cannot make the SoftHSM token" >&2
        exit 1
    fi
    token_key='pkcs11:token=kestry-test;object=csk;type=private'
}

release() {
    status=0
    TMPDIR=$work/tmp timeout -k 10 "$release_timeout_seconds" bash "$work/source/scripts/release.sh" \
        --ca-file "$pki/root.pem" --out "$out" "${inno[@]}" "$@" >"$log" 2>&1 || status=$?
    echo "--- release.sh exit status $status; its output:"
    sed 's/^/    /' "$log"
}

p12=(--pkcs12 "$pki/codesign.p12")
# secret: the file holding the secret the case gives release.sh; none for no key.
expect=released name_suffix='' stamp=timestamped message='' secret=$pki/codesign.pass
inno=(--without-inno) left_out=integration/inno/kestry_setup.exe
[ "$case_name" != signed ] || inno=() left_out=''
[ ${#inno[@]} -eq 0 ] || name_suffix=-partial
case $case_name in
signed)
    start_tsa tsa
    closed=$(closed_url)
    release "${p12[@]}" --password-file "$pki/codesign.pass" --timestamp-url "$closed" --timestamp-url "$url"
    ;;
password_on_stdin)
    start_tsa tsa
    release "${p12[@]}" --password-file - --timestamp-url "$url" <"$pki/codesign.pass"
    ;;
pkcs11_token)
    start_tsa tsa
    make_token
    secret=$work/pin
    release --pkcs11-module "${SOFTHSM_MODULE:-/usr/lib/softhsm/libsofthsm2.so}" --key "$token_key" \
        --cert "$pki/codesign.pem" --password-file "$secret" --timestamp-url "$url"
    ;;
unsigned)
    secret=''
    release
    name_suffix+=-unsigned stamp=unsigned
    ;;
wrong_password)
    start_tsa tsa
    openssl rand -hex 16 >"$work/wrong.pass"
    secret=$work/wrong.pass
    release "${p12[@]}" --password-file "$secret" --timestamp-url "$url"
    expect=refused message='could not sign .* with this key'
    ;;
unreachable_timestamp)
    closed=$(closed_url)
    release "${p12[@]}" --password-file "$pki/codesign.pass" --timestamp-url "$closed"
    expect=refused message='no time-stamping server gave a time stamp'
    ;;
untrusted_timestamp)
    start_tsa rogue-tsa
    release "${p12[@]}" --password-file "$pki/codesign.pass" --timestamp-url "$url"
    expect=refused message='does not verify'
    ;;
garbage_timestamp)
    start_tsa tsa --reply garbage
    release "${p12[@]}" --password-file "$pki/codesign.pass" --timestamp-url "$url"
    expect=refused message='no time-stamping server gave a time stamp'
    ;;
*) echo "unknown case $case_name" >&2; exit 2 ;;
esac

stop_servers
last_line_has() { tail -n 1 "$log" | grep -q "$1"; }
empty_folder() { local held; held=$(ls -A "$1") && [ -z "$held" ]; }
check "release.sh left nothing in its temporary folder" empty_folder "$work/tmp"
if [ "$servers_started" -gt 0 ]; then
    check "the time-stamping servers left nothing in theirs" empty_folder "$work/tsa-tmp"
fi
if [ -n "$secret" ]; then
    secret_not_shown() { [ -s "$secret" ] && ! grep -qF -f "$secret" "$log"; }
    check "the secret given (${secret##*/}) is not in release.sh's output" secret_not_shown
else
    echo "--   no secret given: none to look for in release.sh's output"
fi

if [ "$expect" = refused ]; then
    check "release.sh failed" test "$status" -ne 0
    nothing_out() { [ ! -e "$out" ] || empty_folder "$out"; }
    check "nothing at the output path" nothing_out
    check "it said why: /$message/" grep -q "$message" "$log"
    check "its last line says it failed" last_line_has FAILED
else
    package_name=remove_install_keys-$version-win32$name_suffix.zip
    check "release.sh succeeded" test "$status" -eq 0
    only_the_package() { local held; held=$(ls -A "$out") && [ "$held" = "$package_name" ]; }
    check "the output path holds $package_name and nothing else" only_the_package
    if [ "$stamp" = unsigned ]; then
        check "its last line says UNSIGNED" last_line_has UNSIGNED
    else
        check "its last line says signed and time-stamped" last_line_has 'signed and time-stamped'
        signed_paths=$(bash "$here/../../scripts/package-files.sh" --signed)
        while read -r path; do
            [ "$path" = "$left_out" ] || check "its last line names $path as verified" last_line_has "[:,] ${path}\(,\|\$\)"
        done <<<"$signed_paths"
        check "and the NSIS installer's uninstaller" last_line_has 'the uninstaller embedded in integration/nsis/kestry_setup.exe'
        check "and the DLL embedded in the MSI" last_line_has 'the custom action DLL embedded in integration/msi/kestry.msi'
    fi

    mkdir -p "$work/unpacked"
    (cd "$work/unpacked" && cmake -E tar xf "$out/$package_name")
    top=$work/unpacked/${package_name%.zip}
    unpacked=$(ls -A "$work/unpacked")
    check "the package holds one folder, ${package_name%.zip}" test "$unpacked" = "${package_name%.zip}"
    sums_hold() { (cd "$top" && sha256sum --quiet --strict -c SHA256SUMS); }
    check "its SHA256SUMS matches its files" sums_hold
    sums_cover_all() {
        local held summed
        held=$(cd "$top" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
        summed=$(sed 's/^[0-9a-f]\{64\}  //' "$top/SHA256SUMS" | LC_ALL=C sort)
        diff <(printf '%s\n' "$held") <(printf '%s\n' "$summed")
    }
    check "SHA256SUMS covers every other file" sums_cover_all
    as_listed() {
        local listed held
        listed=$(bash "$here/../../scripts/package-files.sh" | grep -vxF -e "$left_out" -e '')
        held=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
        [ -n "$listed" ] && diff <(printf '%s\n' "$listed") <(printf '%s\n' "$held")
    }
    check "it holds exactly the files cmake/package-files.txt lists" as_listed
    exe=$top/remove_install_keys.exe
    signed_list=$(bash "$here/../../scripts/package-files.sh" --signed | grep -vxF -e "$left_out" -e '')
    mapfile -t signed <<<"$signed_list"
    signatures() { (cd "$top" && bash "$here/check-signature.sh" "$pki/root.pem" "$stamp" "${signed[@]}") | sed "s/^/    /"; }
    check "the files the release signs (${signed[*]}) are $stamp" signatures
    the_build_exe() {
        if [ "$stamp" = unsigned ]; then
            cmp "$exe" "$unsigned_exe"
        else
            timeout -k 10 120 osslsigncode remove-signature -in "$exe" -out "$work/removed.exe" >/dev/null &&
                cmp "$work/removed.exe" "$unsigned_exe"
        fi
    }
    check "the exe, without a signature, is the build's exe byte for byte" the_build_exe
fi

checks_done
