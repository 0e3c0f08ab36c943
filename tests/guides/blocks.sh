# shellcheck shell=bash
# What the guide tests share: a document's block as a reader copies it.
# Needs a fail function (message, then exit 1).

# block GUIDE NAME: the lines of the fenced block that follows NAME's marker.
block() {
    local guide=$1 name=$2 text
    text=$(awk -v marker="<!-- guide-block: $2 -->" '
        state == 0 && $0 == marker { state = 1; markers++; next }
        state == 1 { if ($0 !~ /^```/) exit 3; state = 2; next }
        state == 2 && /^```/ { state = 3; next }
        state == 2 { print }
        END { if (markers != 1 || state != 3) exit 3 }' "$guide") ||
        fail "$guide: no single block marked $name, fenced right after its marker"
    printf '%s\n' "$text"
}
