#!/usr/bin/env bash
# Checks the example Windows Installer package's tables and its custom action
# DLL, read with msitools and the toolchain's objdump:
#   check_package.sh OBJDUMP PACKAGE.msi CUSTOM_ACTION.dll WXS VERSION
# A table or header that cannot be read fails the whole check: no check
# passes on what was never read.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"
arguments 5 5 "$@"
objdump=$1 package=$2 dll=$3 wxs=$4 version=$5
unreadable() { echo "FAIL cannot read $1"; exit 1; }
headers=$("$objdump" -p "$dll") || unreadable "$dll's headers"

# Each table's rows, tab-separated, without its three header lines (msiinfo
# ends lines with CR LF); the third header line names the table.
declare -A tables=()
for table in Property Directory File Component Registry CustomAction InstallExecuteSequence; do
    exported=$(msiinfo export "$package" "$table" | tr -d '\r') || unreadable "the $table table of $package"
    names_table=$(sed -n 3p <<<"$exported")
    [[ $names_table == "$table"$'\t'* ]] || unreadable "the $table table of $package (no header)"
    tables[$table]=$(tail -n +4 <<<"$exported")
done
summary_information=$(msiinfo suminfo "$package" | tr -d '\r') || unreadable "the summary information of $package"
embedded_dll=$(mktemp)
trap 'rm -f "$embedded_dll"' EXIT
msiinfo extract "$package" Binary.RunRemoveInstallKeysDll >"$embedded_dll" || unreadable "the custom action DLL stream of $package"

rows() { printf '%s' "${tables[$1]}"; }
# column TABLE KEY N: column N of the row whose first column is KEY.
column() { rows "$1" | awk -F '\t' -v key="$2" -v n="$3" '$1 == key { print $n }'; }
summary() { sed -n "s/^$1: //p" <<<"$summary_information"; }
# The GUID that kestry.wxs gives an attribute of Product.
wxs_guid() { grep -o "$1=\"{[0-9A-F-]*}\"" "$wxs" | awk -F '"' 'NR == 1 { print $2 }'; }
# columns TABLE KEY N...: those columns of KEY's row, joined by "|".
columns() {
    local table=$1 key=$2 n joined=''
    shift 2
    for n in "$@"; do joined+=${joined:+|}$(column "$table" "$key" "$n"); done
    echo "$joined"
}

imported_dlls() { awk '/DLL Name:/ { print $3 }' <<<"$headers" | sort | tr '\n' ' '; }
exported_names() {
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | awk '/\[/ && NR > 1 { print $NF }' | sort |
        tr '\n' ' '
}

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
    if [[ $type =~ ^[0-9]+$ ]]; then echo $((type & $2)); fi
}

template=$(summary Template)
check "32-bit package (Template $template)" test "$template" = "Intel;1033"
all_users=$(column Property ALLUSERS 2)
check "per machine: ALLUSERS 1" test "$all_users" = 1
product_version=$(column Property ProductVersion 2)
check "ProductVersion $version (got: $product_version)" test "$product_version" = "$version"
for pair in "ProductCode Id" "UpgradeCode UpgradeCode"; do
    read -r code attribute <<<"$pair"
    expected=$(wxs_guid "$attribute")
    got=$(column Property "$code" 2)
    check "$code $expected, fixed in kestry.wxs (got: $got)" test -n "$expected" -a "$got" = "$expected"
done

install_folder=$(columns Directory INSTALLDIR 2 3)
vendor_folder=$(columns Directory VendorFolder 2 3)
check "the game's folder Quorvane\\Kestry 2007 under ProgramFilesFolder" \
    test "$install_folder|$vendor_folder" = "VendorFolder|Kestry 2007|ProgramFilesFolder|Quorvane"
tool_component=$(column File RemoveInstallKeysExe 2)
tool_file=$(column File RemoveInstallKeysExe 3)
tool_folder=$(column Component "$tool_component" 3)
check "the tool installed beside the game" test "$tool_file|$tool_folder" = "remove_install_keys.exe|INSTALLDIR"
registry_keys=$(rows Registry | cut -f1 | tr '\n' ' ')
check "no registry rows: the package owns none of the record's keys (got: $registry_keys)" test -z "${tables[Registry]}"

run_action=$(columns CustomAction RunRemoveInstallKeys 2 3 4)
check "RunRemoveInstallKeys: DLL from the Binary table, deferred, no impersonation, checked (type 3073)" \
    test "$run_action" = "3073|RunRemoveInstallKeysDll|RunRemoveInstallKeys"
set_type=$(action_type SetRunRemoveInstallKeys 0x3F)
set_data=$(columns CustomAction SetRunRemoveInstallKeys 3 4)
check "SetRunRemoveInstallKeys fills its CustomActionData with the tool's path (type 51)" \
    test "$set_type|$set_data" = "51|RunRemoveInstallKeys|[#RemoveInstallKeysExe]"
check "sequence: InstallInitialize, SetRunRemoveInstallKeys, RunRemoveInstallKeys, RemoveFiles" \
    in_order InstallInitialize SetRunRemoveInstallKeys RunRemoveInstallKeys RemoveFiles
# RemoveRegistryValues' place in the standard sequence; wixl leaves it out where no registry row needs it.
run_at=$(sequence RunRemoveInstallKeys)
check "RunRemoveInstallKeys before RemoveRegistryValues (2600; got: $run_at)" test "$run_at" -lt 2600
for action in SetRunRemoveInstallKeys RunRemoveInstallKeys; do
    condition=$(column InstallExecuteSequence "$action" 2)
    check "$action at uninstall only" test "$condition" = 'REMOVE="ALL"'
done
log_type=$(action_type LogRemoveInstallKeysVersion 0x43F)
log_condition=$(column InstallExecuteSequence LogRemoveInstallKeysVersion 2)
log_data=$(column CustomAction SetLogRemoveInstallKeysVersion 4)
check "LogRemoveInstallKeysVersion: deferred, at install, after InstallFiles, with the tool's path" \
    test "$log_type|$log_condition|$log_data" = "1025|NOT REMOVE|[#RemoveInstallKeysExe]"
check "sequence: InstallFiles, SetLogRemoveInstallKeysVersion, LogRemoveInstallKeysVersion" \
    in_order InstallFiles SetLogRemoveInstallKeysVersion LogRemoveInstallKeysVersion
check "the package embeds the custom action DLL named to the build" cmp -s "$embedded_dll" "$dll"

dlls=$(imported_dlls)
check "DLL imports exactly KERNEL32, msi, msvcrt (got: $dlls)" test "$dlls" = "KERNEL32.dll msi.dll msvcrt.dll "
exports=$(exported_names)
check "DLL exports LogRemoveInstallKeysVersion and RunRemoveInstallKeys undecorated, nothing else (got: $exports)" \
    test "$exports" = "LogRemoveInstallKeysVersion RunRemoveInstallKeys "

checks_done
