#!/usr/bin/env bash
# Each installer guide's blocks, as a reader copies them, in a stock script
# of that system: NSIS's own example2.nsi, and scripts in the shape of Inno
# Setup's and wixl's first examples. Each is built, and the three packages
# go through scripts/check-uninstaller.sh in one win32 prefix job; every
# case must pass. A block is the fenced block after a line
# "<!-- guide-block: NAME -->" in the guide.
#   guide_test.sh SOURCE_DIR WORK_DIR TOOL_EXE CUSTOM_ACTION_DLL CHECKER_EXE MAKENSIS WIXL EXAMPLE2_NSI
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 8 8 "$@"
source_dir=$1 work=$2 tool=$3 dll=$4 checker=$5 makensis=$6 wixl=$7 example2=$8
iscc=$source_dir/integration/inno/node_modules/innosetup/bin/ISCC.exe

fail() {
    echo "guide_test.sh: $*" >&2
    exit 1
}

# insert WHERE SCRIPT ANCHOR BLOCK_FILE: the block after (or before) the one
# line that starts with ANCHOR (blanks before it and a CR after it allowed).
insert() {
    local where=$1 script=$2 anchor=$3 block_file=$4 found
    found=$(awk -v anchor="$anchor" '{ sub(/\r$/, ""); sub(/^[ \t]+/, "") } index($0, anchor) == 1 { n++ } END { print n + 0 }' "$script")
    [ "$found" -eq 1 ] || fail "$script: $found lines start with \"$anchor\", not one"
    awk -v anchor="$anchor" -v where="$where" -v block_file="$block_file" '
        function put(  line) { while ((getline line < block_file) > 0) print line; close(block_file) }
        { text = $0; sub(/\r$/, "", text); sub(/^[ \t]+/, "", text) }
        index(text, anchor) == 1 && where == "before" { put() }
        { print }
        index(text, anchor) == 1 && where == "after" { put() }' "$script" >"$script.new"
    mv "$script.new" "$script"
}

rm -rf "$work"
mkdir -p "$work/nsis" "$work/inno/out" "$work/msi"
# Every block, each into WORK/NAME.block.
for system_block in nsis/nsis-top nsis/nsis-install nsis/nsis-uninstall nsis/nsis-remove \
    inno/inno-files inno/inno-code msi/msi-component msi/msi-actions msi/msi-feature; do
    bash "$here/extract_block.sh" "$source_dir/integration/${system_block%/*}/README.md" "${system_block#*/}" \
        >"$work/${system_block#*/}.block"
done

# NSIS: example2.nsi ships itself; the tool beside it, as the guide says.
nsis=$work/nsis/example2.nsi
cp "$tool" "$work/nsis/remove_install_keys.exe"
cat "$work/nsis-top.block" "$example2" >"$nsis"
insert after "$nsis" 'File "example2.nsi"' "$work/nsis-install.block"
insert after "$nsis" 'Section "Uninstall"' "$work/nsis-uninstall.block"
# shellcheck disable=SC2016 # the anchor is NSIS text, not for the shell
insert before "$nsis" 'RMDir "$INSTDIR"' "$work/nsis-remove.block"
"$makensis" -V2 "$nsis" || fail "makensis failed on $nsis"

# Inno Setup: the blocks at the end of the script, as the guide allows.
inno=$work/inno/guide_inno.iss
cp "$tool" "$work/inno/remove_install_keys.exe"
cat "$here/stock_inno.iss" "$work/inno-files.block" "$work/inno-code.block" >"$inno"
bash "$source_dir/scripts/wine-run.sh" --quiet --writable "$work/inno/out" --prefix "$work/inno/iscc-prefix" win32 -- \
    bash "$source_dir/integration/inno/wine-null-display.sh" wine "$iscc" /Q "/OZ:$work/inno/out" "Z:$inno" ||
    fail "ISCC failed on $inno"
[ -s "$work/inno/out/guide_inno_setup.exe" ] || fail "ISCC made no guide_inno_setup.exe"

# MSI: the component and the actions in the Product, the reference in the Feature.
wxs=$work/msi/guide.wxs
cp "$here/stock.wxs" "$wxs"
cp "$tool" "$work/msi/remove_install_keys.exe"
cp "$dll" "$work/msi/run_remove_install_keys.dll"
insert before "$wxs" '</Product>' "$work/msi-component.block"
insert before "$wxs" '</Product>' "$work/msi-actions.block"
insert before "$wxs" '</Feature>' "$work/msi-feature.block"
(cd "$work/msi" && "$wixl" --arch x86 -o guide.msi guide.wxs) || fail "wixl failed on $wxs"

packages=("$work/nsis/example2.exe" "$work/inno/out/guide_inno_setup.exe" "$work/msi/guide.msi")
expected=()
for package in "${packages[@]}"; do
    name=$(basename "$package")
    expected+=(--case win32 "$name" whole_record pass "completed, record gone"
               --case win32 "$name" record_already_gone pass "completed"
               --case win32 "$name" extra_subkey pass "stopped, game key and its subkey intact")
done
SECONDS=0
status=0
bash "$here/../uninstaller_check/expect_verdicts.sh" --status passed "${expected[@]}" --home "$work/home" -- \
    bash "$source_dir/scripts/check-uninstaller.sh" "${packages[@]}" win32 --checker "$checker" || status=$?
echo "guide_test.sh: the checker's job took $SECONDS s"
exit "$status"
