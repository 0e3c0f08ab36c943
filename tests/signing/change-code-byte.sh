#!/usr/bin/env bash
# change-code-byte.sh OBJDUMP IN OUT: OUT is IN with one byte of its code
# (the middle of .text) inverted, and nothing else changed: a signed file
# tampered with after signing.
set -euo pipefail
shopt -s inherit_errexit

# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"
arguments 3 3 "$@"
objdump=$1 in=$2 out=$3

# objdump -h: "Idx Name Size VMA LMA File-off Algn", hexadecimal.
sections=$("$objdump" -h "$in")
text_section=$(awk '$2 == ".text" { print $3, $6; exit }' <<<"$sections")
read -r size offset <<<"$text_section"
[ -n "${size:-}" ] || { echo "change-code-byte.sh: no .text section in $in" >&2; exit 1; }
at=$((16#$offset + 16#$size / 2))
byte=$(od -An -tu1 -j "$at" -N1 "$in" | tr -d ' ')

mkdir -p "$(dirname "$out")"
cp "$in" "$out.tmp"
printf '%b' "\\$(printf '%03o' $((byte ^ 0xFF)))" | dd of="$out.tmp" bs=1 seek="$at" conv=notrunc status=none
cmp -s "$in" "$out.tmp" && { echo "change-code-byte.sh: the byte did not change" >&2; exit 1; }
mv "$out.tmp" "$out"
