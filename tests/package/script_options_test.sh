#!/usr/bin/env bash
# Each release script's command line: -h and --help print its usage on
# standard output and exit 0; an option it does not know is refused (exit
# 2, naming it) before any work, leaving nothing in its temporary folder.
#   script_options_test.sh WORK_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
[ $# -eq 1 ] || { echo "usage: script_options_test.sh WORK_DIR" >&2; exit 2; }
work=$1

# shellcheck source=tests/checks.sh
source "$here/../checks.sh"

rm -rf "$work"
mkdir -p "$work/tmp"
# run SCRIPT ARG...: sets status, and the output in $work/stdout and $work/stderr.
run() {
    local script=$1
    shift
    status=0
    TMPDIR=$work/tmp timeout -k 10 60 bash "$scripts/$script" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
}
usage_on_stdout() { [ "$status" -eq 0 ] && grep -q "$1" "$work/stdout" && [ ! -s "$work/stderr" ]; }
refused() { [ "$status" -eq 2 ] && grep -q -- "unknown option --no-such-option" "$work/stderr" && [ -z "$(ls -A "$work/tmp")" ]; }

for script in release.sh sign.sh verify-release.sh package-files.sh ensure-inno-compiler.sh; do
    for option in -h --help; do
        run "$script" "$option"
        check "$script $option: usage on standard output, exit 0" usage_on_stdout "${script%.sh}"
    done
    run "$script" --no-such-option
    check "$script --no-such-option: refused (exit 2), naming it, before any work" refused
done

checks_done
