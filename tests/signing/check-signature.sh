#!/usr/bin/env bash
# check-signature.sh CA_FILE EXPECTED FILE...: each FILE's Authenticode
# signature, by osslsigncode verify against the roots in CA_FILE (for the
# signer and for the time stamp), is as EXPECTED:
#   signed        the signature verifies, with SHA-256; it has no time stamp
#   timestamped   the signature verifies, with SHA-256, and so does its time stamp
#   unsigned      there is no signature
#   rejected      there is a signature, and it does not verify (a changed
#                 file, or a signer that does not chain to CA_FILE)
# osslsigncode exits 0 when only the time stamp is bad, so the verdict is
# read off its report's lines, not only its exit status.
set -euo pipefail
# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"
arguments 3 '' "$@"
ca=$1 expected=$2
shift 2
case $expected in
signed | timestamped | unsigned | rejected) ;;
*) echo "check-signature.sh: unknown expectation $expected (see --help)" >&2; exit 2 ;;
esac

# has LINE: the report holds LINE as a whole line.
has() { grep -qxF "$1" <<<"$report"; }

# expectation_met: the report and status of the file just verified say EXPECTED.
expectation_met() {
    local signature_ok=false signature_failed=false stamp_ok=false stamped=false unsigned=false sha256=false
    has 'Signature verification: ok' && signature_ok=true
    has 'Signature verification: failed' && signature_failed=true
    has 'Timestamp Server Signature verification: ok' && stamp_ok=true
    grep -q '^Timestamp Server Signature verification' <<<"$report" && stamped=true
    # A PE file and an MSI file say it in their own words.
    { has 'No signature found' || has 'MSI file has no signature'; } && unsigned=true
    grep -qE '^Message digest algorithm +: SHA256' <<<"$report" && sha256=true
    case $expected in
    signed) [ "$status" -eq 0 ] && $signature_ok && $sha256 && ! $stamped ;;
    timestamped) [ "$status" -eq 0 ] && $signature_ok && $sha256 && $stamp_ok ;;
    unsigned) [ "$status" -ne 0 ] && $unsigned ;;
    rejected) [ "$status" -ne 0 ] && $signature_failed && ! $signature_ok ;;
    esac
}
# Where it is not met, the whole report follows.
as_expected() { expectation_met || { printf '%s\n' "$report" | sed 's/^/    /'; return 1; }; }

for file in "$@"; do
    status=0
    report=$(timeout -k 10 120 osslsigncode verify -CAfile "$ca" -TSA-CAfile "$ca" -in "$file" 2>&1) || status=$?
    check "$file: $expected (osslsigncode exit $status;$(grep -E 'verification: |No signature found|MISMATCH|^Message digest algorithm +:' <<<"$report" | tr '\n' ';' | sed 's/;$//'))" \
        as_expected
done
checks_done
