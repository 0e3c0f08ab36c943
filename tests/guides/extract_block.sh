#!/usr/bin/env bash
# Prints a document's block as a reader copies it: the lines of the fenced
# block that follows the line "<!-- guide-block: NAME -->". Fails unless
# exactly one such marker is there, with a fence right after it, closed.
#   extract_block.sh DOCUMENT NAME
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 2 2 "$@"
document=$1 name=$2

awk -v marker="<!-- guide-block: $name -->" '
    $0 == marker && ++markers > 1 { exit 3 }
    state == 0 && $0 == marker { state = 1; next }
    state == 1 { if ($0 !~ /^```/) exit 3; state = 2; next }
    state == 2 && /^```/ { state = 3; next }
    state == 2 { print }
    END { if (markers != 1 || state != 3) exit 3 }' "$document" || {
    echo "extract_block.sh: $document: no single block marked $name, fenced right after its marker" >&2
    exit 1
}
