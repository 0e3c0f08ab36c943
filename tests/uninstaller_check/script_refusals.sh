#!/usr/bin/env bash
# check-uninstaller.sh's command line, before any Wine: the usage names its
# options; a bad command line exits 2 and says why on standard error.
#   script_refusals.sh SCRIPT
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 1 1 "$@"
script=$1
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

check "-h prints the usage to stdout, exit 0" says 0 out "usage: check-uninstaller.sh PACKAGE..." -h
check "--help after a package prints the usage too" says 0 out "--scenario NAME" "$scratch/package" --help
check "an unknown option is refused, exit 2" says 2 err "unknown option --bogus" "$scratch/package" --bogus
check "an option without its value is refused" says 2 err "--timeout needs a value" "$scratch/package" --timeout
check "no package is refused" says 2 err "no package"
check "the kind before the packages is refused" says 2 err "the packages come first" win64 "$scratch/package"
check "a second kind is refused" says 2 err "not also win32" "$scratch/package" win64 win32
check "a missing package is refused" says 2 err "no such file: $scratch/none" "$scratch/none"
check "a missing checker is refused" says 2 err "no checker at $scratch/none.exe" "$scratch/package" \
    --checker "$scratch/none.exe"
checks_done
