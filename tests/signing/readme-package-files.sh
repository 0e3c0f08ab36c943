#!/usr/bin/env bash
# readme-package-files.sh README: the files the README says the package
# holds (its table after "holds exactly these files:"), one a line, sorted.
set -euo pipefail
# shellcheck source=tests/checks.sh
source "$(dirname "$0")/../checks.sh"
arguments 1 1 "$@"
awk '/holds exactly these files:$/ { on = 1; next }
     on && /^\| `/ { split($0, cell, "`"); print cell[2]; rows++; next }
     on && rows && !/^\|/ { exit }' "$1" | sort
