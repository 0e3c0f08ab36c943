#!/usr/bin/env bash
# Checks the example Windows Installer package's tables and its custom action
# DLL, read with msitools and the toolchain's objdump:
#   check_package.sh OBJDUMP PACKAGE.msi CUSTOM_ACTION.dll WXS VERSION
set -uo pipefail
# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"
arguments 5 5 "$@"
objdump=$1 package=$2 dll=$3 wxs=$4 version=$5
headers=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }

# A table's rows, tab-separated, without its three header lines (msiinfo ends lines with CR LF).
rows() { msiinfo export "$package" "$1" 2>/dev/null | tr -d '\r' | tail -n +4; }
# column TABLE KEY N: column N of the row whose first column is KEY.
column() { rows "$1" | awk -F '\t' -v key="$2" -v n="$3" '$1 == key { print $n }'; }
summary() { msiinfo suminfo "$package" | tr -d '\r' | sed -n "s/^$1: //p"; }
# The GUID that kestry.wxs gives an attribute of Product.
wxs_guid() { grep -o "$1=\"{[0-9A-F-]*}\"" "$wxs" | head -1 | cut -d'"' -f2; }

imported_dlls() { awk '/DLL Name:/ { print $3 }' <<<"$headers" | sort | tr '\n' ' '; }
exported_names() { sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | awk '/\[/ && NR > 1 { print $NF }'; }
embedded_dll_is_built_dll() { msiinfo extract "$package" Binary.RunRemoveInstallKeysDll 2>/dev/null | cmp -s - "$dll"; }

sequence() { column InstallExecuteSequence "$1" 3; }
in_order() {
    local previous=0 action at
    for action in "$@"; do
        at=$(sequence "$action")
        [ -n "$at" ] && [ "$at" -gt "$previous" ] || return 1
        previous=$at
    done
}
# action_type ACTION MASK: the custom action's type, bits outside MASK
# cleared; nothing where the row is missing or its type is no number.
action_type() {
    local type
    type=$(column CustomAction "$1" 2)
    [[ $type =~ ^[0-9]+$ ]] && echo $((type & $2))
}

check "32-bit package (Template $(summary Template))" test "$(summary Template)" = "Intel;1033"
check "per machine: ALLUSERS 1" test "$(column Property ALLUSERS 2)" = 1
check "ProductVersion $version (got: $(column Property ProductVersion 2))" \
    test "$(column Property ProductVersion 2)" = "$version"
for pair in "ProductCode Id" "UpgradeCode UpgradeCode"; do
    read -r code attribute <<<"$pair"
    expected=$(wxs_guid "$attribute")
    check "$code $expected, fixed in kestry.wxs (got: $(column Property "$code" 2))" \
        test -n "$expected" -a "$(column Property "$code" 2)" = "$expected"
done

check "the game's folder Quorvane\\Kestry 2007 under ProgramFilesFolder" \
    test "$(column Directory INSTALLDIR 2)/$(column Directory INSTALLDIR 3)|$(column Directory VendorFolder 2)/$(column Directory VendorFolder 3)" = \
    "VendorFolder/Kestry 2007|ProgramFilesFolder/Quorvane"
check "the tool installed beside the game" \
    test "$(column File RemoveInstallKeysExe 3)|$(column Component "$(column File RemoveInstallKeysExe 2)" 3)" = \
    "remove_install_keys.exe|INSTALLDIR"
check "no registry rows: the package owns none of the record's keys (got: $(rows Registry | cut -f1 | tr '\n' ' '))" \
    test -z "$(rows Registry)"

check "RunRemoveInstallKeys: DLL from the Binary table, deferred, no impersonation, checked (type 3073)" \
    test "$(column CustomAction RunRemoveInstallKeys 2)|$(column CustomAction RunRemoveInstallKeys 3)|$(column CustomAction RunRemoveInstallKeys 4)" = \
    "3073|RunRemoveInstallKeysDll|RunRemoveInstallKeys"
check "SetRunRemoveInstallKeys fills its CustomActionData with the tool's path (type 51)" \
    test "$(action_type SetRunRemoveInstallKeys 0x3F)|$(column CustomAction SetRunRemoveInstallKeys 3)|$(column CustomAction SetRunRemoveInstallKeys 4)" = \
    "51|RunRemoveInstallKeys|[#RemoveInstallKeysExe]"
check "sequence: InstallInitialize, SetRunRemoveInstallKeys, RunRemoveInstallKeys, RemoveFiles" \
    in_order InstallInitialize SetRunRemoveInstallKeys RunRemoveInstallKeys RemoveFiles
# RemoveRegistryValues' place in the standard sequence; wixl leaves it out where no registry row needs it.
check "RunRemoveInstallKeys before RemoveRegistryValues (2600; got: $(sequence RunRemoveInstallKeys))" \
    test "$(sequence RunRemoveInstallKeys)" -lt 2600
for action in SetRunRemoveInstallKeys RunRemoveInstallKeys; do
    check "$action at uninstall only" test "$(column InstallExecuteSequence $action 2)" = 'REMOVE="ALL"'
done
check "LogRemoveInstallKeysVersion: deferred, at install, after InstallFiles, with the tool's path" \
    test "$(action_type LogRemoveInstallKeysVersion 0x43F)|$(column InstallExecuteSequence LogRemoveInstallKeysVersion 2)|$(column CustomAction SetLogRemoveInstallKeysVersion 4)" = \
    "1025|NOT REMOVE|[#RemoveInstallKeysExe]"
check "sequence: InstallFiles, SetLogRemoveInstallKeysVersion, LogRemoveInstallKeysVersion" \
    in_order InstallFiles SetLogRemoveInstallKeysVersion LogRemoveInstallKeysVersion
check "the package embeds the custom action DLL named to the build" embedded_dll_is_built_dll

check "DLL imports exactly KERNEL32, msi, msvcrt (got: $(imported_dlls))" \
    test "$(imported_dlls)" = "KERNEL32.dll msi.dll msvcrt.dll "
check "DLL exports LogRemoveInstallKeysVersion and RunRemoveInstallKeys undecorated, nothing else (got: $(exported_names | tr '\n' ' '))" \
    test "$(exported_names | sort | tr '\n' ' ')" = "LogRemoveInstallKeysVersion RunRemoveInstallKeys "

checks_done
