#!/usr/bin/env bash
# Inside a Wine job (scripts/wine-run.sh --prefix ...): the released
# installer, run silently, writes an uninstall.exe whose signature and time
# stamp verify, and installs the released exe; Windows' WinVerifyTrust
# accepts both.
#   installed_signatures.sh ROOT_PEM TRUST_CHECK_EXE INSTALLER RELEASED_EXE
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 4 4 "$@"
[ -n "${WINEPREFIX:-}" ] || { echo "installed_signatures.sh runs in a Wine job, with WINEPREFIX set" >&2; exit 2; }
root=$1 trust_check=$2 installer=$3 released_exe=$4
installer_timeout_seconds=300
folder=$WINEPREFIX/drive_c/kestry-signing

run_installer() { timeout -k 10 "$installer_timeout_seconds" wine "$installer" /S '/D=C:\kestry-signing'; }
check "the released installer installs silently (exit 0)" run_installer
check "the installed exe is the released one" cmp "$folder/remove_install_keys.exe" "$released_exe"
check "uninstall.exe and the exe are signed and time-stamped, and verify" \
    bash "$here/check-signature.sh" "$root" timestamped "$folder/uninstall.exe" "$folder/remove_install_keys.exe"
trusted() {
    timeout -k 10 120 wine "$trust_check" trusted 'C:\kestry-signing\uninstall.exe' \
        trusted 'C:\kestry-signing\remove_install_keys.exe'
}
check "WinVerifyTrust accepts both" trusted

checks_done
