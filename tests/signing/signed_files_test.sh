#!/usr/bin/env bash
# The build's own signed files, signed with the throwaway PKI in PKI_DIR
# (no time stamp, a fixed signing time, THROWAWAY_SIGNING_TIME from the build):
#   signed_files_test.sh PKI_DIR UNSIGNED_EXE SIGNED_EXE CHANGED_EXE SHIPPED_FILE...
# CHANGED_EXE is SIGNED_EXE with one byte of its code changed; the shipped
# files are the others the build signs (installer, package, custom action).
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
sign=$here/../../scripts/sign.sh
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 5 '' "$@"
pki=$1 unsigned=$2 signed=$3 changed=$4 signing_time=${THROWAWAY_SIGNING_TIME:?the build sets it}
shift 4
shipped=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

verdict() { bash "$here/check-signature.sh" "$@" >"$work/report" 2>&1 || { cat "$work/report"; return 1; }; }
check "the exe and ${shipped[*]##*/} are signed, and verify against the throwaway root" \
    verdict "$pki/root.pem" signed "$signed" "${shipped[@]}"
check "the exe as the build made it has no signature" verdict "$pki/root.pem" unsigned "$unsigned"
check "the signed exe with one byte of its code changed is rejected" verdict "$pki/root.pem" rejected "$changed"
check "the signed exe is rejected against a root that did not sign it" \
    verdict "$pki/rogue-root.pem" rejected "$signed"

same_without_signature() {
    timeout -k 10 120 osslsigncode remove-signature -in "$signed" -out "$work/removed.exe" >/dev/null &&
        cmp "$work/removed.exe" "$unsigned"
}
check "the signed exe without its signature is the build's exe, byte for byte" same_without_signature

signs_the_same() {
    bash "$sign" --pkcs12 "$pki/codesign.p12" --password-file "$pki/codesign.pass" --time "$signing_time" \
        --out "$work/again.exe" "$unsigned" && cmp "$work/again.exe" "$signed"
}
check "signing again without a time stamp, at the same time, gives the same bytes" signs_the_same

checks_done
