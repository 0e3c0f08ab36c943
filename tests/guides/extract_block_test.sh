#!/usr/bin/env bash
# extract_block.sh on documents made for each case: one marked block is
# printed as it stands; a second marker (before, inside or after the
# block), a marker with no fence right after it, and a block never closed
# are refused.
#   extract_block_test.sh
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 0 0 "$@"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

marker='<!-- guide-block: demo -->'
fence='```'
block=("$marker" "${fence}nsis" 'Section "Uninstall"' 'SectionEnd' "$fence")
# extracts CASE EXPECTED LINE...: the document of the LINEs gives EXPECTED
# (the block's text, or "refused").
extracts() {
    local name=$1 expected=$2 document=$scratch/$1.md got status=0
    shift 2
    printf '%s\n' "$@" >"$document"
    got=$(bash "$here/extract_block.sh" "$document" demo 2>"$scratch/$name.err") || status=$?
    if [ "$expected" = refused ]; then
        [ "$status" -ne 0 ] && grep -q "no single block marked demo" "$scratch/$name.err" && return 0
    elif [ "$status" -eq 0 ] && [ "$got" = "$expected" ]; then
        return 0
    fi
    echo "    exit status $status; printed: $got"
    return 1
}
body=$'Section "Uninstall"\nSectionEnd'
check "one marked block: printed as it stands" extracts one "$body" '# Guide' "${block[@]}" 'text after'
check "the same block twice: refused" extracts twice refused "${block[@]}" 'between' "${block[@]}"
check "a second marker before the block: refused" extracts marker_before refused "$marker" 'text' "${block[@]}"
check "a second marker inside the block: refused" extracts marker_inside refused "${block[@]:0:3}" "$marker" "${block[@]:3}"
check "a marker with text, not a fence, after it: refused" extracts no_fence refused "$marker" 'text' "${block[@]:1}"
check "a block never closed: refused" extracts unclosed refused "${block[@]:0:4}"
check "no marker: refused" extracts none refused "${block[@]:1}"
checks_done
