#!/usr/bin/env bash
# snapshot-tree.sh SOURCE DEST: DEST becomes a clean git clone whose HEAD is
# SOURCE's working tree as it is now (its uncommitted changes and untracked
# files committed on top of its HEAD), with integration/inno's installed
# Inno Setup compiler linked in: the committed tree a release needs, made
# from whatever is being tested.
set -euo pipefail
shopt -s inherit_errexit
# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"
arguments 2 2 "$@"
source=$(cd "$1" && pwd) dest=$2

rm -rf "$dest"
git init -q "$dest"
git -C "$dest" fetch -q "$source" HEAD
git -C "$dest" checkout -q -B snapshot FETCH_HEAD
# The working tree's files over it: modified, added and untracked; deleted ones go.
present() { while IFS= read -r -d '' file; do [ ! -e "$file" ] || printf '%s\0' "$file"; done; }
(cd "$source" && git ls-files -z --cached --others --exclude-standard | present |
    tar --null -T - -cf -) | tar -xf - -C "$dest"
(cd "$source" && git ls-files -z --deleted) | (cd "$dest" && xargs -0 -r rm -f --)
git -C "$dest" add -A
if ! git -C "$dest" diff --cached --quiet; then
    git -C "$dest" -c user.name=snapshot -c user.email=snapshot@localhost \
        commit -q -m "Snapshot of the working tree under test"
fi
modules=$source/integration/inno/node_modules
if [ -d "$modules" ]; then
    cp -al "$modules" "$dest/integration/inno/" 2>/dev/null || cp -a "$modules" "$dest/integration/inno/"
fi
changes=$(git -C "$dest" status --porcelain)
[ -z "$changes" ] || { echo "snapshot-tree.sh: $dest is not clean" >&2; exit 1; }
