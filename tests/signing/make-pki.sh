#!/usr/bin/env bash
# A throwaway PKI for the signing tests, made with openssl in DIR:
#   root.pem           the root CA the tests trust
#   codesign.pem/.key  a code-signing certificate (EKU codeSigning) under it
#   codesign.p12       the same key and certificate as a CA delivers them,
#                      with the password in codesign.pass
#   codesign.pk8       the key as unencrypted PKCS#8, for a PKCS#11 token
#   tsa.pem/.key       a time-stamping certificate (critical EKU timeStamping)
#   rogue-root.pem, rogue-tsa.pem/.key   a time-stamping certificate under
#                      a root the tests do not trust: a bad time stamp
# Everything is made afresh in a private folder, then moved into DIR.
set -euo pipefail
shopt -s inherit_errexit

# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"
arguments 1 1 "$@"
dir=$1
work=$(mktemp -d "$(dirname "$dir")/.pki.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

days=3650

# root NAME: a self-signed CA.
root() {
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days "$days" -sha256 \
        -subj "/O=Kestry test PKI/CN=$1" \
        -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign' 2>/dev/null
}

# leaf NAME ISSUER EXTENDED_KEY_USAGE: a certificate under ISSUER.
leaf() {
    openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/O=Kestry test PKI/CN=$1" 2>/dev/null
    printf '%s\n' 'basicConstraints=critical,CA:FALSE' 'keyUsage=critical,digitalSignature' \
        "extendedKeyUsage=$3" 'subjectKeyIdentifier=hash' 'authorityKeyIdentifier=keyid' >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days "$days" -sha256 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}

root root
leaf codesign root codeSigning
leaf tsa root critical,timeStamping
root rogue-root
leaf rogue-tsa rogue-root critical,timeStamping

openssl rand -hex 16 >codesign.pass
openssl pkcs12 -export -inkey codesign.key -in codesign.pem -certfile root.pem -name codesign \
    -passout file:codesign.pass -out codesign.p12
openssl pkcs8 -topk8 -nocrypt -in codesign.key -out codesign.pk8
chmod 600 ./*.key codesign.pass codesign.p12 codesign.pk8

rm -f ./*.csr ./*.ext ./*.srl
rm -rf "$dir"
mkdir -p "$(dirname "$dir")"
mv "$work" "$dir"
trap - EXIT
chmod 755 "$dir"
