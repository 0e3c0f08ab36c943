#!/usr/bin/env bash
# Installs the example package in the current Wine prefix and uninstalls it
# as Windows' installed-programs list does (msiexec /x {ProductCode}), in
# three cases, and checks msiexec's status, the tool's status as the custom
# action logged it, the game's record and the game's files. Run it through
# the Wine runner, in a throwaway prefix:
#
#   bash scripts/wine-run.sh --prefix DIR win32|win64 -- bash integration/msi/try_uninstall.sh PKG.msi
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: try_uninstall.sh PKG.msi" >&2; exit 2; }
package=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
keys_header=$here/../../tool/install_keys.h
: "${WINEPREFIX:?run it in a Wine prefix, through scripts/wine-run.sh}"
seconds=300  # for any one Wine process

# A string from tool/install_keys.h: the first one on or after its name's line.
key_path() {
    awk -v name="$1[]" 'index($0, name) { found = 1; sub(/^.*=/, "") }
                        found && /"/ { sub(/^[^"]*"/, ""); sub(/".*$/, ""); gsub(/\\\\/, "\\"); print; exit }' \
        "$keys_header"
}
game_key="HKLM\\$(key_path game_key_path)"
content_key="HKLM\\$(key_path online_content_base_path)$(key_path content_identifier)"
online_content_key="HKLM\\$(key_path online_content_key_path)"
vendor_key="HKLM\\SOFTWARE\\Quorvane"
for name in game_key_path online_content_base_path content_identifier online_content_key_path; do
    [ -n "$(key_path "$name")" ] || { echo "cannot read $name from $keys_header" >&2; exit 2; }
done

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# msiinfo ends its lines with CR LF.
product_code=$(msiinfo export "$package" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }')

# A 32-bit package: under WOW64 its files go to the 32-bit Program Files.
if [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    prefix_kind="64-bit" program_files='C:\Program Files (x86)'
else
    prefix_kind="32-bit" program_files='C:\Program Files'
fi
folder="$program_files\\Quorvane\\Kestry 2007"
folder_unix=$(winepath -u "$folder" 2>/dev/null)
package_win=$(winepath -w "$package" 2>/dev/null)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

wine_run() { timeout "$seconds" wine "$@"; }
reg32() { wine_run reg "$@" /reg:32 >/dev/null 2>&1; }
key_exists() { reg32 query "$1"; }

# What an earlier case left: the product, the record, the folder.
clean_slate() {
    wine_run msiexec /x "$product_code" /qn >/dev/null 2>&1 || true
    reg32 delete "$vendor_key" /f || true
    rm -rf "$folder_unix"
}

# The game's record as the game writes it, with the values the NSIS example writes.
write_record() {
    reg32 add "$game_key" /v InstallDir /d "$folder" /f
    reg32 add "$game_key" /v Version /d 1.0.3 /f
    reg32 add "$online_content_key" /v Count /d 1 /f
    reg32 add "$content_key" /v Name /d Velloc /f
    reg32 add "$content_key" /v Region /d eu /f
}

# A verbose log as text, whatever its encoding.
log_text() {
    if [ "$(head -c 2 "$1" | od -An -tx1 | tr -d ' ')" = fffe ]; then
        iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r'
    else
        tr -d '\r' <"$1"
    fi
}

# run_case NAME CHANGE TOOL_STATUS MSIEXEC: CHANGE is what happens between
# install and uninstall (none, extra_subkey, record_removed); MSIEXEC is
# zero (the game goes) or non-zero (the uninstall is rolled back).
run_case() {
    local name=$1 change=$2 tool_status=$3 expect=$4 status=0 said
    echo "--- $name"
    clean_slate
    wine_run msiexec /i "$package_win" /qn /l*v "$(winepath -w "$logs/$name-install.log")" || status=$?
    if [ "$status" -ne 0 ] || [ ! -f "$folder_unix/kestry.txt" ] || [ ! -f "$folder_unix/remove_install_keys.exe" ]; then
        fail "$name: install exit status $status, or the files are not in $folder"
        return
    fi
    write_record
    case $change in
    extra_subkey) reg32 add "$game_key\\saved_games" /v Slot1 /d "Chapter 3" /f ;;
    record_removed) reg32 delete "$game_key" /f ;;
    esac

    local log=$logs/$name-uninstall.log
    status=0
    wine_run msiexec /x "$product_code" /qn /l*v "$(winepath -w "$log")" || status=$?
    said=$(log_text "$log")
    echo "msiexec /x exit status $status"
    grep -E '^remove_install_keys (exit status|could not|did not)' <<<"$said" || true

    grep -qx "remove_install_keys exit status $tool_status: .*" <<<"$said" ||
        fail "$name: the log lacks \"remove_install_keys exit status $tool_status:\""
    # The tool's echo: its own path (quoted, blanks and all) and its argument.
    { grep -qxF "$folder\\remove_install_keys.exe" <<<"$said" && grep -qx '/uninstall' <<<"$said"; } ||
        fail "$name: the log lacks the tool's echo of \"$folder\\remove_install_keys.exe\" /uninstall"
    if [ "$expect" = zero ]; then
        [ "$status" -eq 0 ] || fail "$name: msiexec /x exit status $status, expected 0"
        [ ! -e "$folder_unix" ] || fail "$name: $folder is still there"
        ! key_exists "$game_key" || fail "$name: the game key is still there"
    else
        [ "$status" -ne 0 ] || fail "$name: msiexec /x exit status 0, expected non-zero"
        [ -f "$folder_unix/kestry.txt" ] || fail "$name: the game's files were removed"
        [ -f "$folder_unix/remove_install_keys.exe" ] || fail "$name: the tool was removed"
        key_exists "$game_key\\saved_games" || fail "$name: the extra subkey is gone"
        ! key_exists "$online_content_key" || fail "$name: the online_content key is still there"
    fi
}

echo "example package $package, product code $product_code, in a $prefix_kind prefix"
run_case whole_record none 0 zero
run_case extra_subkey_under_game_key extra_subkey 5 non-zero
run_case record_already_removed record_removed 2 zero
clean_slate

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
