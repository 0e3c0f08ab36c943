#!/usr/bin/env bash
# Signs a Windows file (exe, installer) with Authenticode, SHA-256, with
# osslsigncode. The one signing step of the project: the build, the example
# installer's makensis (!finalize, !uninstfinalize) and scripts/release.sh
# all call it.
#
#   sign.sh KEY [--timestamp-url URL]... [--time UNIX_TIME] [--out OUT] [--remove-on-failure] FILE
#   sign.sh KEY [--timestamp-url URL]... --check-key
#
# KEY is one of
#   --pkcs12 P12 --password-file FILE            a certificate and key as CAs deliver them
#   --pkcs11-module LIB --key URI [--cert PEM] [--password-file PIN_FILE]
#                                                a key on a token or HSM; without --cert the
#                                                certificate is read from the token too
# The password is only ever read from its file (osslsigncode -readpass).
# --timestamp-url: an RFC 3161 time-stamping server; several are tried in
#   order until one answers. Without one the signature has no time stamp,
#   and --time fixes its signing time, which makes signing deterministic.
# --out: sign FILE into OUT; without it FILE is signed in place.
# --remove-on-failure: if signing fails, FILE is removed, so that no
#   unsigned file is left where a signed one was expected (makensis).
# --options-file OPTIONS: more of these options, one word a line (for words
#   that a build system's lists would split, like a PKCS#11 URI's ";").
# --check-key: only check the key options (that they go together, and that
#   their files can be read) and sign nothing; release.sh checks its key so.
#   The key options are checked here only.
# On failure nothing is left at OUT (or FILE.signed), and the exit status is 1.
# osslsigncode will not overwrite a file: every output is removed first.
set -euo pipefail
shopt -s inherit_errexit

# A time-stamping server that does not answer must not hang the build.
sign_timeout_seconds=300

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
refuse() { echo "sign.sh: $*" >&2; usage >&2; exit 2; }
fail() { echo "sign.sh: $*" >&2; exit 1; }

pkcs12='' password_file='' module='' key='' cert='' time='' out='' remove_on_failure=false check_key=false
urls=()
while [ $# -gt 0 ]; do
    case $1 in
    --pkcs12 | --password-file | --pkcs11-module | --key | --cert | --timestamp-url | --time | --out | --options-file)
        [ $# -ge 2 ] || refuse "$1 needs a value" ;;
    esac
    case $1 in
    --pkcs12) pkcs12=$2; shift 2 ;;
    --password-file) password_file=$2; shift 2 ;;
    --pkcs11-module) module=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --cert) cert=$2; shift 2 ;;
    --timestamp-url) urls+=("$2"); shift 2 ;;
    --time) time=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --remove-on-failure) remove_on_failure=true; shift ;;
    --check-key) check_key=true; shift ;;
    --options-file)
        [ -r "$2" ] || fail "cannot read the options file $2"
        mapfile -t more <"$2"
        shift 2
        set -- "${more[@]}" "$@"
        ;;
    -h | --help) usage; exit 0 ;;
    -*) refuse "unknown option $1" ;;
    *) break ;;
    esac
done
if [ "$check_key" = true ]; then
    [ $# -eq 0 ] || refuse "--check-key takes no file"
else
    [ $# -eq 1 ] || refuse "give one file to sign"
fi

key_args=()
if [ -n "$pkcs12" ]; then
    [ -z "$module" ] || fail "give either --pkcs12 or --pkcs11-module, not both"
    [ -n "$password_file" ] || fail "--pkcs12 needs --password-file"
    [ -r "$pkcs12" ] || fail "cannot read the PKCS#12 file $pkcs12"
    key_args=(-pkcs12 "$pkcs12")
elif [ -n "$module" ]; then
    [ -n "$key" ] || fail "--pkcs11-module needs --key, the key's PKCS#11 URI"
    key_args=(-pkcs11module "$module" -key "$key")
    if [ -n "$cert" ]; then
        [ -r "$cert" ] || fail "cannot read the certificate $cert"
        key_args+=(-certs "$cert")
    else
        key_args+=(-pkcs11cert "${key/type=private/type=cert}")
    fi
elif [ -n "$password_file$key$cert" ]; then
    fail "--password-file, --key and --cert go with --pkcs12 or --pkcs11-module"
else
    fail "no key: give --pkcs12 or --pkcs11-module"
fi
if [ -n "$password_file" ]; then
    [ -r "$password_file" ] || fail "cannot read the password file $password_file"
    key_args+=(-readpass "$password_file")
fi
[ -z "$time" ] || [ ${#urls[@]} -eq 0 ] || fail "--time is for signatures without a time stamp"
[ "$check_key" = false ] || exit 0
file=$1
[ -f "$file" ] || fail "no file $file"

target=${out:-$file.signed}
unstamped=$target.unstamped
trap 'rm -f "$unstamped"' EXIT
given_up() {
    rm -f "$target"
    if [ "$remove_on_failure" = true ]; then
        rm -f "$file"
        echo "sign.sh: $file was not signed and has been removed" >&2
    fi
    fail "$*"
}

# osslsigncode COMMAND OPTIONS...: one call, with a time-out, its report of success left out.
run_osslsigncode() {
    timeout -k 10 "$sign_timeout_seconds" osslsigncode "$@" >/dev/null
}

# The signature first, so that a wrong key or password is told as such;
# then its time stamp, from the first server that gives one.
rm -f "$target" "$unstamped"
if [ ${#urls[@]} -eq 0 ]; then
    time_args=()
    [ -z "$time" ] || time_args=(-time "$time")
    run_osslsigncode sign "${key_args[@]}" -h sha256 "${time_args[@]}" -in "$file" -out "$target" ||
        given_up "could not sign $file with this key (see osslsigncode's message above)"
else
    run_osslsigncode sign "${key_args[@]}" -h sha256 -in "$file" -out "$unstamped" ||
        given_up "could not sign $file with this key (see osslsigncode's message above)"
    stamped=false
    for url in "${urls[@]}"; do
        if run_osslsigncode add -h sha256 -ts "$url" -in "$unstamped" -out "$target"; then
            stamped=true
            break
        fi
        rm -f "$target"
        echo "sign.sh: no time stamp for $file from $url" >&2
    done
    [ "$stamped" = true ] ||
        given_up "signed $file, but no time-stamping server gave a time stamp (tried ${urls[*]})"
fi
[ -n "$out" ] || mv -f "$target" "$file"
