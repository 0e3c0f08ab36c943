#!/usr/bin/env bash
# check_package.sh fails on a package whose table it cannot read, naming the
# table, instead of passing on what it never read (a missing Registry table
# once read as "no registry rows"). For each table it reads, a copy of
# PACKAGE.msi without that table (msibuild DROP TABLE):
#   unreadable_table_test.sh WORK_DIR OBJDUMP PACKAGE.msi CUSTOM_ACTION.dll WXS VERSION
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 6 6 "$@"
work=$1 objdump=$2 package=$3 dll=$4 wxs=$5 version=$6
rm -rf "$work"
mkdir -p "$work"

# The package as built passes, so that each failure below is the planted one.
status=0
bash "$here/check_package.sh" "$objdump" "$package" "$dll" "$wxs" "$version" >"$work/as-built.log" 2>&1 || status=$?
check "the package as built passes (exit $status)" test "$status" -eq 0

for table in Property Directory File Component Registry CustomAction InstallExecuteSequence; do
    planted=$work/without-$table.msi log=$work/without-$table.log
    cp "$package" "$planted"
    msibuild "$planted" -q "DROP TABLE $table"
    status=0
    bash "$here/check_package.sh" "$objdump" "$planted" "$dll" "$wxs" "$version" >"$log" 2>&1 || status=$?
    check "without its $table table: exit 1 (got $status)" test "$status" -eq 1
    check "without its $table table: says it cannot read it" grep -q "^FAIL cannot read the $table table" "$log"
    check "without its $table table: no check passed" test "$(grep -c '^ok ' "$log" || true)" -eq 0
done
checks_done
