#!/usr/bin/env bash
# One run of the host exe under valgrind over the stand-in registry seeded
# with the record's fixture: valgrind_run.sh VALGRIND EXE FIXTURE SCRATCH_DIR.
# Passes when valgrind finds no error or leak, the tool removed the record
# (exit status 0) and the fixture's other keys are still there.
set -euo pipefail
valgrind=$1 exe=$2 fixture=$3 scratch=$4
registry=$scratch/valgrind-registry.reg
mkdir -p "$scratch"
cp "$fixture" "$registry"

status=0
REGISTRY_STANDIN_FILE=$registry "$valgrind" --quiet --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect "$exe" first "two words" "" "%s%n" >/dev/null || status=$?
echo "exit status under valgrind: $status"
if grep -q 'HKEY_LOCAL_MACHINE.*Kestry-2007' "$registry"; then
    echo "the record is still in the registry:"
    cat "$registry"
    exit 1
fi
if ! grep -q 'Kestry-2005' "$registry"; then
    echo "a neighbour of the record went with it:"
    cat "$registry"
    exit 1
fi
[ "$status" -eq 0 ]
