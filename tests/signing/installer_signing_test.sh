#!/usr/bin/env bash
# The example installer when its signing fails: makensis fails, and leaves
# neither an unsigned installer nor a half-signed file behind. Two cases:
# the uninstaller's signing fails (!uninstfinalize), and only the
# installer's does (!finalize, after the uninstaller was signed).
#   installer_signing_test.sh MAKENSIS NSI TOOL_EXE PKI_DIR WORK_DIR
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 5 5 "$@"
makensis=$1 nsi=$2 tool_exe=$3 pki=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
echo not-the-password >"$work/wrong.pass"

# A signer with the right password for files not named setup.exe, the wrong one for setup.exe.
cat >"$work/sign-all-but-setup.sh" <<SCRIPT
#!/usr/bin/env bash
case \$1 in */setup.exe) password=$work/wrong.pass ;; *) password=$pki/codesign.pass ;; esac
exec bash "$here/../../scripts/sign.sh" --pkcs12 "$pki/codesign.p12" --password-file "\$password" --remove-on-failure "\$1"
SCRIPT

# run CASE SIGN_COMMAND: makensis with SIGN_COMMAND, its output in a folder of its own.
run() {
    local name=$1 sign_command=$2 dir=$work/$1 status=0
    mkdir -p "$dir"
    timeout -k 10 300 "$makensis" -V2 "-DTOOL_EXE=$tool_exe" "-DOUTFILE=$dir/setup.exe" \
        "-DSIGN_COMMAND=$sign_command" "$nsi" >"$dir/makensis.log" 2>&1 || status=$?
    sed 's/^/    /' "$dir/makensis.log"
    rm "$dir/makensis.log"
    check "$name: makensis fails (exit $status)" test "$status" -ne 0
    local left
    left=$(find "$dir" -type f)
    check "$name: no file left behind${left:+ (left: $left)}" test -z "$left"
}

run uninstaller_signing_fails "\"bash\" \"$here/../../scripts/sign.sh\" \"--pkcs12\" \"$pki/codesign.p12\" \"--password-file\" \"$work/wrong.pass\" --remove-on-failure"
run installer_signing_fails "\"bash\" \"$work/sign-all-but-setup.sh\""

checks_done
