#!/usr/bin/env bash
# The main job's Wine part, run by scripts/wine-run.sh in a fresh 64-bit
# prefix: writes the game's record and its neighbours
# (tests/fixtures/game_record.reg) the way the 32-bit installer does, runs
# the exe, and shows the record before, the echo, the exit status and what
# remains.  show-removal.sh EXE
set -euo pipefail
exe=$1

fixture=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/game_record.reg
vastrel='HKLM\SOFTWARE\Quorvane\Pallisor\Installed Games\vastrel'
# The record and its neighbours, into the 32-bit view as the installer writes them.
# Wine's drive Z: is the root.
if ! said=$(wine reg import "Z:${fixture//\//\\}" /reg:32 2>&1); then
    printf '%s\n' "$said" >&2
    echo "show-removal.sh: cannot import $fixture" >&2
    exit 1
fi

show_record() { wine reg query "$vastrel" /s /reg:32 | tr -d '\r' | sed '/^$/d'; }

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
