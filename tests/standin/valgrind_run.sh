#!/usr/bin/env bash
# One run of the host exe under valgrind over the stand-in registry seeded
# with the record's fixture: valgrind_run.sh VALGRIND EXE FIXTURE SCRATCH_DIR.
# Passes when valgrind finds no error or leak, the tool removed the record
# (exit status 0) and the fixture's other keys are still there.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 4 4 "$@"
valgrind=$1 exe=$2 fixture=$3 scratch=$4
registry=$scratch/valgrind-registry.reg
mkdir -p "$scratch"
cp "$fixture" "$registry"

status=0
REGISTRY_STANDIN_FILE=$registry "$valgrind" --quiet --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect "$exe" first "two words" "" "%s%n" >/dev/null || status=$?
check "no error or leak under valgrind, and the record removed (exit status $status)" test "$status" -eq 0

keys() { tr -d '\r' <"$1" | sed -n 's/^\[\(.*\)\]$/\1/p' | sort -u; }
one_line() { paste -sd ';' -; }
record=$(bash "$here/../fixtures/record_keys.sh" "$fixture" | sort)
left=$(keys "$registry")
fixture_keys=$(keys "$fixture")
neighbours=$(comm -23 <(printf '%s\n' "$fixture_keys") <(printf '%s\n' "$record"))
check "the fixture names a record" test -n "$record"
still_there=$(comm -12 <(printf '%s\n' "$record") <(printf '%s\n' "$left") | one_line)
check "the record's keys are gone${still_there:+ (still there: $still_there)}" test -z "$still_there"
gone=$(comm -23 <(printf '%s\n' "$neighbours") <(printf '%s\n' "$left") | one_line)
check "the fixture's other keys are still there${gone:+ (gone: $gone)}" test -z "$gone"
checks_done || { sed 's/^/    /' "$registry"; exit 1; }
