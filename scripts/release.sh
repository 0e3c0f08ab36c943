#!/usr/bin/env bash
# The release: builds the reproducible exe and the example installer from a
# clean build tree, signs both (Authenticode, SHA-256; makensis signs the
# uninstaller it embeds too), time-stamps them (RFC 3161), verifies the
# signatures and the exe's reproducibility, and packages them with CPack
# (a ZIP with a SHA256SUMS), into DIR only once all of it has passed.
#
#   release.sh [KEY] [--timestamp-url URL]... [--ca-file PEM] [--tsa-ca-file PEM] [--out DIR]
#
# KEY, one of:
#   --pkcs12 FILE --password-file FILE|-    a code-signing certificate and key as CAs
#                                           deliver them; "-": the password on standard input
#   --pkcs11-module LIB --key URI [--cert FILE] [--password-file FILE|-]
#                                           a key on a token or HSM (the file holds its PIN);
#                                           without --cert the certificate is on the token
# --timestamp-url URL   an RFC 3161 time-stamping server; repeatable, tried in
#                       order; a signed release needs at least one
# --ca-file PEM         the roots the code-signing certificate must chain to
#                       (default: osslsigncode's, the system's CA bundle)
# --tsa-ca-file PEM     the roots the time stamp must chain to (default: --ca-file's)
# --out DIR             where the package goes (default: build/release)
# Without a key the package is built unsigned, and its name and the last
# line say so. Any failure stops the release and leaves nothing in DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Time-outs for the steps, so that a hanging tool cannot hang the release.
build_timeout_seconds=1200
check_timeout_seconds=120

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
fail() { echo "release: $*" >&2; echo "release: FAILED; nothing was written to $out" >&2; exit 1; }

pkcs12='' password_file='' module='' key='' cert='' ca_file='' tsa_ca_file='' out=$root/build/release
urls=()
while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || case $1 in -h | --help) ;; *) echo "release: $1 needs a value" >&2; usage ;; esac
    case $1 in
    --pkcs12) pkcs12=$2 ;;
    --password-file) password_file=$2 ;;
    --pkcs11-module) module=$2 ;;
    --key) key=$2 ;;
    --cert) cert=$2 ;;
    --timestamp-url) urls+=("$2") ;;
    --ca-file) ca_file=$2 ;;
    --tsa-ca-file) tsa_ca_file=$2 ;;
    --out) out=$2 ;;
    -h | --help) usage ;;
    *) echo "release: unknown option $1" >&2; usage ;;
    esac
    shift 2
done
tsa_ca_file=${tsa_ca_file:-$ca_file}
# Paths as given, from here; the build runs from the source tree.
absolute() {
    case $1 in
    '' | -) echo "$1" ;;
    *) realpath -m -- "$1" ;;
    esac
}
pkcs12=$(absolute "$pkcs12") password_file=$(absolute "$password_file") cert=$(absolute "$cert")
ca_file=$(absolute "$ca_file") tsa_ca_file=$(absolute "$tsa_ca_file") out=$(absolute "$out")
# A module named with a path is a file; a bare name is for the loader to find.
case $module in */*) module=$(absolute "$module") ;; esac
cd "$root"

signing=true
if [ -n "$pkcs12" ]; then
    [ -z "$module" ] || fail "give either --pkcs12 or --pkcs11-module, not both"
    [ -n "$password_file" ] || fail "--pkcs12 needs --password-file (a file, or - for standard input)"
    [ -r "$pkcs12" ] || fail "cannot read the PKCS#12 file $pkcs12"
elif [ -n "$module" ]; then
    [ -n "$key" ] || fail "--pkcs11-module needs --key, the key's PKCS#11 URI"
else
    [ -z "$password_file$key$cert" ] || fail "--password-file, --key and --cert go with --pkcs12 or --pkcs11-module"
    signing=false
fi
packages=(cmake make g++-mingw-w64-i686 nsis wixl)
if [ "$signing" = true ]; then
    [ ${#urls[@]} -gt 0 ] ||
        fail "a signed release needs --timestamp-url: without a time stamp the signature ends with the certificate"
    packages+=(osslsigncode)
    [ -z "$module" ] || packages+=(libengine-pkcs11-openssl)
fi
bash "$root/scripts/ensure-packages.sh" "${packages[@]}" || fail "packages are missing (see above)"

for file in "$ca_file" "$tsa_ca_file" "$cert"; do
    [ -z "$file" ] || [ -r "$file" ] || fail "cannot read $file"
done

# Everything is made in a private folder, removed on every way out.
work=$(mktemp -d "${TMPDIR:-/tmp}/remove_install_keys-release.XXXXXX")
partial=''
trap 'rm -rf "$work"; [ -z "$partial" ] || rm -f "$partial"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
build=$work/build
log=$work/build.log

if [ "$password_file" = - ]; then
    # The password stays off every command line: a file only this user can read, in the private folder.
    (umask 077 && cat >"$work/password")
    password_file=$work/password
elif [ -n "$password_file" ]; then
    [ -r "$password_file" ] || fail "cannot read the password file $password_file"
fi

# sign.sh's options, one a line: a PKCS#11 URI holds ";", which CMake's lists would split.
sign_options=()
if [ "$signing" = true ]; then
    if [ -n "$pkcs12" ]; then
        sign_options+=(--pkcs12 "$pkcs12")
    else
        sign_options+=(--pkcs11-module "$module" --key "$key")
        [ -z "$cert" ] || sign_options+=(--cert "$cert")
    fi
    [ -z "$password_file" ] || sign_options+=(--password-file "$password_file")
    for url in "${urls[@]}"; do
        sign_options+=(--timestamp-url "$url")
    done
    for option in "${sign_options[@]}"; do
        case $option in *$'\n'*) fail "an option holds a line break: $option" ;; esac
    done
    (umask 077 && printf '%s\n' "${sign_options[@]}" >"$work/sign-options")
fi

# step DESCRIPTION COMMAND...: runs COMMAND into the log; on failure shows its end.
step() {
    local description=$1
    shift
    echo "release: $description"
    if ! timeout -k 10 "$build_timeout_seconds" "$@" >>"$log" 2>&1; then
        echo "release: $description failed; the end of its output:" >&2
        tail -n 30 "$log" >&2
        fail "$description failed"
    fi
}

configure=(cmake --preset Release-Europe -B "$build" -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF -DBUILD_INNO_EXAMPLE=OFF)
[ "$signing" = false ] || configure+=("-DSIGN_OPTIONS=--options-file;$work/sign-options")
step "configuring a clean build tree" "${configure[@]}"
if [ "$signing" = true ]; then
    step "building, signing and time-stamping the exe and the example installer" cmake --build "$build" -j2
else
    step "building the exe and the example installer (unsigned)" cmake --build "$build" -j2
fi

shipped_exe=$build/signed/remove_install_keys.exe
installer=$build/integration/nsis/kestry_setup.exe
[ -f "$installer" ] || fail "the build made no example installer (is makensis installed?)"

# verify FILE: the signature and its time stamp, both checked, both ok
# (osslsigncode exits 0 even when only the time stamp fails).
verify() {
    local file=$1 report status=0
    local args=(verify -in "$file")
    [ -z "$ca_file" ] || args+=(-CAfile "$ca_file")
    [ -z "$tsa_ca_file" ] || args+=(-TSA-CAfile "$tsa_ca_file")
    report=$(timeout -k 10 "$check_timeout_seconds" osslsigncode "${args[@]}" 2>&1) || status=$?
    if [ "$status" -ne 0 ] ||
        ! grep -qx 'Signature verification: ok' <<<"$report" ||
        ! grep -qx 'Timestamp Server Signature verification: ok' <<<"$report"; then
        printf '%s\n' "$report" | grep -iE 'verification|error|fail|no signature' >&2 || true
        fail "the signature of $(basename "$file") does not verify (signature and time stamp must both be ok)"
    fi
    echo "release: $(basename "$file"): signature ok, time stamp ok"
}

if [ "$signing" = true ]; then
    verify "$shipped_exe"
    verify "$installer"
    # The signed exe is the reproducible one, with a signature added and nothing else.
    timeout -k 10 "$check_timeout_seconds" osslsigncode remove-signature -in "$shipped_exe" \
        -out "$work/signature-removed.exe" >/dev/null ||
        fail "cannot remove the signature of $shipped_exe"
    cmp -s "$work/signature-removed.exe" "$build/tool/remove_install_keys.exe" ||
        fail "the signed exe without its signature is not the exe the build made"
else
    shipped_exe=$build/tool/remove_install_keys.exe
fi

step "packaging with CPack" cpack --config "$build/CPackConfig.cmake" -B "$work/package"
packages=("$work"/package/*.zip)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
    fail "CPack made no single ZIP package"
fi
package=${packages[0]}
name=$(basename "$package")
case $signing:$name in
true:*-unsigned.zip | true:*-test-signed.zip) fail "a signed release got the name $name" ;;
false:*-unsigned.zip) ;;
false:*) fail "an unsigned release got the name $name, which does not say so" ;;
esac

# The package as a user gets it: its checksums hold and its exe is the one verified.
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$package") || fail "cannot unpack $name"
top=$work/unpacked/${name%.zip}
(cd "$top" && sha256sum --quiet --strict -c SHA256SUMS) || fail "the package's SHA256SUMS does not match its files"
cmp -s "$top/remove_install_keys.exe" "$shipped_exe" || fail "the package's exe is not the one verified"

mkdir -p "$out"
partial=$out/.$name.partial
cp "$package" "$partial"
mv -f "$partial" "$out/$name"
partial=''
digest=$(sha256sum "$out/$name" | cut -d' ' -f1)
if [ "$signing" = true ]; then
    echo "release: signed and time-stamped: $out/$name (SHA-256 $digest)"
else
    echo "release: UNSIGNED (no key given): $out/$name (SHA-256 $digest)"
fi
