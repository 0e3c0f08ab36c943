#!/usr/bin/env bash
# Each SCRIPT (run with bash, or python3 for *.py) answers -h and --help
# with its usage on standard output and exit status 0, and refuses an option
# it does not know on standard error with exit status 2, before its job.
# Runs them in a scratch folder of its own.
#   script_options.sh SCRIPT...
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 1 '' "$@"
scripts=()
for script in "$@"; do scripts+=("$(realpath "$script")"); done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
out=$scratch/out err=$scratch/err
mkdir "$scratch/work" && cd "$scratch/work" || exit 1

# answers SCRIPT OPTION STATUS STREAM: the script given OPTION alone exits
# STATUS, says something on STREAM (out or err) and nothing on the other.
answers() {
    local script=$1 option=$2 expected=$3 stream=$4 runner=bash status=0
    case $script in *.py) runner=python3 ;; esac
    timeout -k 5 30 "$runner" "$script" "$option" >"$out" 2>"$err" </dev/null || status=$?
    local said=$out silent=$err
    [ "$stream" = out ] || { said=$err silent=$out; }
    if [ "$status" -ne "$expected" ] || [ ! -s "$said" ] || [ -s "$silent" ]; then
        local said_out said_err
        said_out=$(head -c 300 "$out")
        said_err=$(head -c 300 "$err")
        echo "    exit status $status; standard output: $said_out; standard error: $said_err"
        return 1
    fi
}
for script in "${scripts[@]}"; do
    name=${script#"$(dirname "$(dirname "$script")")/"}
    check "$name -h prints its usage" answers "$script" -h 0 out
    check "$name --help prints its usage" answers "$script" --help 0 out
    check "$name refuses --no-such-option" answers "$script" --no-such-option 2 err
    left=$(ls -A)
    check "$name left nothing in its working folder${left:+ (left: $left)}" test -z "$left"
done
checks_done
