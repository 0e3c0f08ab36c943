#!/usr/bin/env bash
# A test script fails when a tool whose output it reads fails: TOOL, first
# on PATH, exits 1 having said nothing, and COMMAND must then exit non-zero
# and not report every check passed.
#   failing_tool_test.sh WORK_DIR TOOL COMMAND...
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 3 '' "$@"
work=$1 tool=$2
shift 2
rm -rf "$work"
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/$tool"
chmod +x "$work/bin/$tool"

status=0
PATH=$work/bin:$PATH "$@" >"$work/output" 2>&1 || status=$?
sed 's/^/    /' "$work/output"
check "with a failing $tool, the command fails (exit $status)" test "$status" -ne 0
not_all_passed() { ! grep -qE '^[0-9]+ passed, 0 failed$' "$work/output"; }
check "and does not report every check passed" not_all_passed
checks_done
