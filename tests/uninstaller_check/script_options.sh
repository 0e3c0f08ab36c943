#!/usr/bin/env bash
# check-uninstaller.sh's own options and refusals, before any Wine:
# --help prints the usage to standard output and exits 0; a bad command
# line exits 2 and says why on standard error.
#   script_options.sh SCRIPT
set -euo pipefail
script=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
: >"$scratch/package"

# Runs the script with ARGS; EXPECTED exit status, and TEXT in standard output (out) or error (err).
says() {
    local expected=$1 stream=$2 text=$3 status=0
    shift 3
    bash "$script" "$@" >"$scratch/out" 2>"$scratch/err" || status=$?
    [ "$status" -eq "$expected" ] && grep -qF -- "$text" "$scratch/$stream"
}

check "-h prints the usage to stdout, exit 0" says 0 out "usage: check-uninstaller.sh PACKAGE" -h
check "--help prints the usage to stdout, exit 0" says 0 out "--scenario NAME" "$scratch/package" --help
check "an unknown option is refused, exit 2" says 2 err "unknown option --bogus" "$scratch/package" --bogus
check "an option without its value is refused" says 2 err "--timeout needs a value" "$scratch/package" --timeout
check "no package is refused" says 2 err "no package"
check "the kind before the package is refused" says 2 err "the package comes first" win64 "$scratch/package"
check "a missing package is refused" says 2 err "no such file: $scratch/none" "$scratch/none"
check "a second package is refused" says 2 err "one package only" "$scratch/package" "$scratch/package"
check "a missing checker is refused" says 2 err "no checker at $scratch/none.exe" "$scratch/package" \
    --checker "$scratch/none.exe"
checks_done
