#!/usr/bin/env bash
# check-signature.sh CA_FILE EXPECTED FILE...: each FILE's Authenticode
# signature, checked by scripts/signature.sh against the roots in CA_FILE
# (for the signer and for the time stamp), is as EXPECTED:
#   signed        the signature verifies, with SHA-256; it has no time stamp
#   timestamped   the signature verifies, with SHA-256, and so does its time stamp
#   unsigned      there is no signature
#   rejected      there is a signature, and it does not verify (a changed
#                 file, or a signer that does not chain to CA_FILE)
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
# shellcheck source=scripts/signature.sh
source "$here/../../scripts/signature.sh"
arguments 3 '' "$@"
ca=$1 expected=$2
shift 2
case $expected in
signed | timestamped | unsigned | rejected) ;;
*) echo "check-signature.sh: unknown expectation $expected (see --help)" >&2; exit 2 ;;
esac

# as_expected: the file just checked is as EXPECTED, a signature with SHA-256;
# where it is not, the whole report follows.
as_expected() {
    local digest_ok=true
    case $signature_state in signed | timestamped) [ "$signature_digest" = SHA256 ] || digest_ok=false ;; esac
    [ "$signature_state" = "$expected" ] && $digest_ok && return 0
    printf '%s\n' "$signature_report" | sed 's/^/    /'
    return 1
}

for file in "$@"; do
    signature_check "$file" "$ca" "$ca" || true
    check "$file: $expected (got $signature_state${signature_digest:+, $signature_digest}; osslsigncode exit $signature_status)" \
        as_expected
done
checks_done
