# shellcheck shell=bash
# What the test scripts share: check DESCRIPTION COMMAND... runs one check
# and writes its verdict on one line; passes and failures count them, and
# checks_done says the count and fails unless all passed and at least one
# ran. arguments MIN MAX "$@" takes a script's arguments before its job.
# A script sources it after set -euo pipefail and shopt -s inherit_errexit,
# so that a command whose output it reads cannot fail unseen; checks run
# their command in an if, so a failing check is counted, not fatal.
if [[ $- != *e* || $- != *u* ]] || ! shopt -qo pipefail || ! shopt -q inherit_errexit; then
    echo "${0##*/}: source tests/checks.sh after set -euo pipefail and shopt -s inherit_errexit" >&2
    exit 2
fi
passes=0
failures=0
check() {
    local description=$1
    shift
    if "$@"; then
        echo "ok   $description"
        passes=$((passes + 1))
    else
        echo "FAIL $description"
        failures=$((failures + 1))
    fi
}
checks_done() {
    echo "$passes passed, $failures failed"
    if [ $((passes + failures)) -eq 0 ]; then
        echo "FAIL no check ran"
        return 1
    fi
    [ "$failures" -eq 0 ]
}

# The running script's usage: its opening comment.
usage() { sed -n '1d; /^#/!q; s/^# \{0,1\}//p' "$0"; }
# arguments MIN MAX "$@": -h or --help prints the usage and exits 0; any
# other option, or fewer than MIN or more than MAX arguments (MAX empty: no
# limit), is refused on standard error with exit status 2.
arguments() {
    local min=$1 max=$2 argument name
    shift 2
    name=$(basename "$0")
    for argument in "$@"; do
        case $argument in -h | --help) usage; exit 0 ;; esac
    done
    for argument in "$@"; do
        case $argument in -?*) echo "$name: unknown option $argument (see $name --help)" >&2; exit 2 ;; esac
    done
    if [ $# -lt "$min" ] || { [ -n "$max" ] && [ $# -gt "$max" ]; }; then
        echo "$name: $# arguments; usage:" >&2
        usage >&2
        exit 2
    fi
}
