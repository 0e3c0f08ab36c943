#!/usr/bin/env bash
# Checks what a shipped program was linked from, by its linker's map file:
# it names none of the test code's objects or archives, nor the stand-in's.
#   check_link_map.sh MAP LINK_FOLDER SOURCE_TREE BUILD_TREE
# LINK_FOLDER is where the link ran (the map's relative paths start there).
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"
arguments 4 4 "$@"
map=$1 link_folder=$2 source_tree=$3 build_tree=$4
[ -s "$map" ] || { echo "FAIL no map file at $map"; exit 1; }

# Every object and archive the map names, as an absolute path: "path.obj",
# "path.a(member.obj)" and "LOAD path" lines.
inputs=$(grep -oE '[^ ()]+\.(obj|o|a)\b' "$map" | sort -u)
resolved=$(cd "$link_folder" && while IFS= read -r input; do realpath -m -- "$input"; done <<<"$inputs")

from_folders() {
    local folder
    for folder in "$@"; do
        grep -E "^$folder/" <<<"$resolved" || true
    done
}
forbidden=$(from_folders "$source_tree/tests" "$source_tree/standin" "$build_tree/tests" "$build_tree/standin")

names_own_objects() { grep -q '/main\.cpp\.obj$' <<<"$resolved"; }
names_nothing_from_tests_or_standin() {
    [ -z "$forbidden" ] || { echo "linked from tests/ or standin/:"; printf '%s\n' "$forbidden"; return 1; }
}

check "the map names the program's own objects (it is the program's map)" names_own_objects
check "nothing linked is built from tests/ or standin/" names_nothing_from_tests_or_standin
checks_done
