# shellcheck shell=bash
# The one check of an Authenticode signature, sourced by verify-release.sh,
# release.sh and the signing tests:
#
#   signature_check FILE [CA_FILE [TSA_CA_FILE]]
#
# runs osslsigncode verify on FILE (the signer against CA_FILE, the time
# stamp against TSA_CA_FILE; empty or left out: osslsigncode's defaults) and
# sets
#   signature_state    unsigned      no signature
#                      rejected      a signature that does not verify (a changed
#                                    file, or a signer that does not chain to CA_FILE)
#                      signed        the signature verifies; it has no time stamp
#                      bad_stamp     the signature verifies; its time stamp does not
#                      timestamped   the signature and its time stamp verify
#                      error         osslsigncode's exit status contradicts its report
#   signature_report   osslsigncode's output
#   signature_status   its exit status
#   signature_digest   the message digest algorithm (SHA256, ...), or empty
#   signature_signer   the signer certificate's subject, or empty
# It returns 0 only for timestamped. osslsigncode exits 0 when only the time
# stamp is bad, so the state is read off its report's lines, not only its
# exit status.
signature_check_timeout_seconds=${signature_check_timeout_seconds:-120}
signature_check() {
    local file=$1 ca_file=${2:-} tsa_ca_file=${3:-}
    local args=(verify -in "$file")
    [ -z "$ca_file" ] || args+=(-CAfile "$ca_file")
    [ -z "$tsa_ca_file" ] || args+=(-TSA-CAfile "$tsa_ca_file")
    signature_status=0
    signature_report=$(timeout -k 10 "$signature_check_timeout_seconds" osslsigncode "${args[@]}" 2>&1) ||
        signature_status=$?
    # shellcheck disable=SC2034 # read by the scripts that source this one
    signature_digest=$(awk '/^Message digest algorithm *:/ && !done { sub(/^[^:]*: */, ""); print; done = 1 }' \
        <<<"$signature_report")
    signature_signer=$(awk '/^Signer.s certificate:/ { inside = 1; next }
        inside && /^$/ { inside = 0 }
        inside && /^[[:space:]]*Subject: / && !done { sub(/^[[:space:]]*Subject: /, ""); print; done = 1 }' \
        <<<"$signature_report")
    if signature_says 'No signature found' || signature_says 'MSI file has no signature'; then
        signature_state=unsigned
    elif ! signature_says 'Signature verification: ok'; then
        signature_state=rejected
    elif ! grep -q '^Timestamp Server Signature verification' <<<"$signature_report"; then
        signature_state=signed
    elif ! signature_says 'Timestamp Server Signature verification: ok'; then
        signature_state=bad_stamp
    else
        signature_state=timestamped
    fi
    case $signature_state in
    unsigned | rejected) [ "$signature_status" -ne 0 ] || signature_state=error ;;
    signed | timestamped) [ "$signature_status" -eq 0 ] || signature_state=error ;;
    esac
    [ "$signature_state" = timestamped ]
}
# signature_says LINE: the last report holds LINE as a whole line.
signature_says() { grep -qxF "$1" <<<"$signature_report"; }

# signature_state_text: the last state in words, for a report line.
signature_state_text() {
    case $signature_state in
    unsigned) echo "no signature" ;;
    rejected) echo "the signature does not verify (a changed file, or a signer that does not chain to the CA file)" ;;
    signed) echo "the signature has no time stamp" ;;
    bad_stamp) echo "the time stamp does not verify" ;;
    timestamped) echo "signature ok, time stamp ok${signature_signer:+ (signed by $signature_signer)}" ;;
    error) echo "osslsigncode verify exited $signature_status, against its own report" ;;
    esac
}
