#!/usr/bin/env bash
# Checks the shipped exe's PE headers and resources:
#   check_pe.sh OBJDUMP EXE VERSION     (VERSION as a.b.c.d)
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"
arguments 3 3 "$@"
objdump=$1 exe=$2 version=$3
headers=$("$objdump" -p "$exe") || { echo "cannot read $exe"; exit 1; }

field() { awk -v name="$1" '$1 == name { print $2; exit }' <<<"$headers"; }

# DLL names, and the functions imported from one of them.
imported_dlls() { awk '/DLL Name:/ { print $3 }' <<<"$headers" | sort | tr '\n' ' '; }
imports_from() {
    awk -v dll="$1" '
        /DLL Name:/ { inside = ($3 == dll); next }
        inside && /^\t[0-9a-f]+\t/ { print $3 }
        inside && /^$/ { inside = 0 }' <<<"$headers" | sort | tr '\n' ' '
}

subsystem_version_at_most_5_1() {
    local major minor
    major=$(field MajorSubsystemVersion)
    minor=$(field MinorSubsystemVersion)
    [ -n "$major" ] && { [ "$major" -lt 5 ] || { [ "$major" -eq 5 ] && [ "$minor" -le 1 ]; }; }
}

dll_characteristic() { sed -n '/^DllCharacteristics/,/^[A-Z]/p' <<<"$headers" | grep -qw "$1"; }

manifest_resource() { grep -q 'Entry: ID: 0x000018' <<<"$headers"; }
manifest_says() { grep -aq "$1" "$exe"; }

# The version resource: its fixed part (as installers compare it) and its texts.
version_resource() { grep -q 'Entry: ID: 0x000010' <<<"$headers"; }
fixed_file_version() {
    local at
    at=$(LC_ALL=C grep -m1 -obUaP '\xbd\x04\xef\xfe' "$exe" | awk -F: 'NR == 1 { print $1 }') || return 0
    # dwFileVersionMS and LS, as little-endian 16-bit halves: minor, major, fourth, third.
    od -An -tu2 -j $((at + 8)) -N 8 "$exe" | awk '{ print $2 "." $1 "." $4 "." $3 }'
}
# The line after NAME; nothing when there is no NAME.
version_text() { strings -el "$exe" | awk -v name="$1" 'found == 1 { print; found = 2 } $0 == name && !found { found = 1 }'; }

subsystem=$(field Subsystem)
major_version=$(field MajorSubsystemVersion)
minor_version=$(field MinorSubsystemVersion)
dlls=$(imported_dlls)
advapi32_imports=$(imports_from ADVAPI32.dll)
file_version=$(fixed_file_version)
original_filename=$(version_text OriginalFilename)
description=$(version_text FileDescription)
product_name=$(version_text ProductName)

check "PE32 for i386" grep -q 'file format pei-i386' <<<"$headers"
check "console subsystem" test "$subsystem" = 00000003
check "subsystem version no higher than 5.1 ($major_version.$minor_version)" subsystem_version_at_most_5_1
check "DYNAMIC_BASE" dll_characteristic DYNAMIC_BASE
check "NX_COMPAT" dll_characteristic NX_COMPAT
check "imports exactly ADVAPI32, KERNEL32, msvcrt (got: $dlls)" test "$dlls" = "ADVAPI32.dll KERNEL32.dll msvcrt.dll "
check "imports only RegDeleteKeyA from ADVAPI32 (got: $advapi32_imports)" test "$advapi32_imports" = "RegDeleteKeyA "
check "manifest resource (type 24)" manifest_resource
check "manifest asks for asInvoker" manifest_says 'requestedExecutionLevel level="asInvoker"'
check "manifest names Windows 10/11" manifest_says '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a'

check "version resource (type 16)" version_resource
check "fixed file version $version (got: $file_version)" test "$file_version" = "$version"
for name in FileVersion ProductVersion; do
    text=$(version_text "$name")
    check "$name $version (got: $text)" test "$text" = "$version"
done
check "OriginalFilename remove_install_keys.exe" test "$original_filename" = remove_install_keys.exe
check "FileDescription and ProductName present" test -n "$description" -a -n "$product_name"

checks_done
