#!/usr/bin/env bash
# The checker as the package's README runs it on Linux: the released
# package (the one ZIP in PACKAGE_FOLDER) unpacked into WORK_DIR, and the
# README's marked command run in its folder, with the scripts and the
# checker the package ships, in the case that needs the tool run and its
# status acted on (the extra subkey: a stop), the one the package's NSIS
# example must pass. One case, to spare the emulated VM's time.
#   checker_from_package.sh PACKAGE_FOLDER WORK_DIR
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 2 2 "$@"
package_folder=$1 work=$2

fail() {
    echo "checker_from_package.sh: $*" >&2
    exit 1
}

zips=("$package_folder"/*.zip)
if [ ${#zips[@]} -ne 1 ] || [ ! -f "${zips[0]}" ]; then fail "not one package in $package_folder"; fi
rm -rf "$work"
mkdir -p "$work"
zip=$(realpath "${zips[0]}")
mkdir -p "$work/unpacked"
# cmake's own unpacker: unzip is not among the packages the project installs.
(cd "$work/unpacked" && cmake -E tar xf "$zip")
top=$work/unpacked/$(basename "${zips[0]}" .zip)
[ -f "$top/README.md" ] || fail "the package has no README.md at $top"
command=$(bash "$here/extract_block.sh" "$top/README.md" package-checker)
echo "in the package's folder: $command"

cd "$top"
exec bash "$here/../uninstaller_check/expect_verdicts.sh" --status passed \
    --case win32 kestry_setup.exe extra_subkey pass "stopped, game key and its subkey intact" \
    --home "$work/home" -- bash -c "$command --scenario extra_subkey"
