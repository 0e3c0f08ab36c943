#!/usr/bin/env bash
# The files the release package holds, from cmake/package-files.txt, one
# path a line, sorted; with --signed, only those the release signs.
#   package-files.sh [--signed]
set -euo pipefail
shopt -s inherit_errexit
list=$(cd "$(dirname "$0")/.." && pwd)/cmake/package-files.txt
case ${1:-} in
-h | --help) sed -n '2,4p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
--signed) wanted=signed ;;
'') wanted='' ;;
*) echo "package-files.sh: unknown option $1" >&2; exit 2 ;;
esac
awk -v wanted="$wanted" '!/^#/ && NF >= 3 && (wanted == "" || $2 == wanted) { print $1 }' "$list" | LC_ALL=C sort
