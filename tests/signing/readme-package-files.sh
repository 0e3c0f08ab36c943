#!/usr/bin/env bash
# readme-package-files.sh README: the files the README says the package
# holds (its table after "holds exactly these files:"), one a line, sorted.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: readme-package-files.sh README" >&2; exit 2; }
awk '/holds exactly these files:$/ { on = 1; next }
     on && /^\| `/ { split($0, cell, "`"); print cell[2]; rows++; next }
     on && rows && !/^\|/ { exit }' "$1" | sort
