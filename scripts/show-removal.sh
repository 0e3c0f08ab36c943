#!/usr/bin/env bash
# The Wine part of the main job (scripts/run-main.sh), run by scripts/wine-run.sh in a fresh 64-bit
# prefix: writes the game's record and its neighbours
# (tests/fixtures/game_record.reg) the way the 32-bit installer does, runs
# the exe, and shows the record's parent key before, the echo, the exit
# status and what remains.
#   show-removal.sh EXE
set -euo pipefail
shopt -s inherit_errexit
usage() { sed -n '1d; /^#/!q; s/^# \{0,1\}//p' "$0"; }
case ${1:-} in
-h | --help) usage; exit 0 ;;
-?*) echo "show-removal.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
esac
[ $# -eq 1 ] || { usage >&2; exit 2; }
exe=$1

fixtures=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures
fixture=$fixtures/game_record.reg
# The game key is the record's outermost key; its parent holds its neighbours too.
game_key=$(bash "$fixtures/record_keys.sh" "$fixture" | tail -n 1)
parent=${game_key%\\*}
# The record and its neighbours, into the 32-bit view as the installer writes them.
# Wine's drive Z: is the root.
if ! said=$(wine reg import "Z:${fixture//\//\\}" /reg:32 2>&1); then
    printf '%s\n' "$said" >&2
    echo "show-removal.sh: cannot import $fixture" >&2
    exit 1
fi

show_record() { wine reg query "$parent" /s /reg:32 | tr -d '\r' | sed '/^$/d'; }

echo "--- the record before (32-bit view)"
show_record
echo "--- remove_install_keys.exe /uninstall \"two words\" \"\" %s"
set +e
wine "$exe" /uninstall "two words" "" "%s" | tr -d '\r'
status=${PIPESTATUS[0]}
set -e
echo "--- exit status: $status"
echo "--- what remains (32-bit view)"
show_record
