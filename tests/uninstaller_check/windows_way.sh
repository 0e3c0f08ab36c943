#!/usr/bin/env bash
# The checker as a studio runs it on Windows, here in one fresh Wine prefix
# (run by scripts/wine-run.sh --prefix DIR win32|win64), on PACKAGE, an NSIS
# package that passes every case. Its steps, in the order given:
#   twice        --list-scenarios names the three cases; one process doing
#                all three; then the same again on the same machine, which
#                must give the same table and JUnit
#   state-files  --install-only writes a state file; --from-installed fed a
#                damaged copy (cut short before its end line, an unknown
#                root, a line of noise) refuses each (exit 2, the file
#                named, the fault's reason) before any uninstall, and takes
#                the intact one
#   in-place     one process doing all three cases with --nsis-mode in-place
#   windows_way.sh CHECKER PACKAGE STEP...
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 3 "" "$@"
checker=$1 package=$2
shift 2
steps=("$@")
[ -n "${WINEPREFIX:-}" ] || { echo "windows_way.sh: no WINEPREFIX: run it through scripts/wine-run.sh --prefix" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Wine's drive Z: is the root.
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }

# run NAME ARGS...: the checker with ARGS, its output into NAME.out and
# NAME.err (shown), its exit status into NAME.status. Wine's output through
# a pipe lasts until the prefix's last process ends: files, not pipes.
run() {
    local name=$1 code=0
    shift
    echo "-- uninstaller_check $*"
    SECONDS=0
    wine "$checker" "$@" >"$scratch/$name.out" 2>"$scratch/$name.err" || code=$?
    tr -d '\r' <"$scratch/$name.out" >"$scratch/$name.table"
    cat "$scratch/$name.table"
    tr -d '\r' <"$scratch/$name.err" >"$scratch/$name.said"
    sed 's/^/   /' "$scratch/$name.said"
    echo "-- exit status $code, $SECONDS s"
    echo "$code" >"$scratch/$name.status"
}
status_is() {
    local code
    code=$(<"$scratch/$1.status")
    [ "$code" -eq "$2" ]
}
# says NAME CASE VERDICT REASON: NAME's table has CASE's line with that verdict and reason.
says() { grep -qE "^$2 +$3 +[^ ]+ +$4\$" "$scratch/$1.table"; }
all_pass() {
    says "$1" whole_record pass "completed, record gone" &&
        says "$1" record_already_gone pass "completed" &&
        says "$1" extra_subkey pass "stopped, game key and its subkey intact" &&
        grep -qx "3 passed, 0 failed" "$scratch/$1.table"
}
# The JUnit file's cases, one line each: name and outcome.
junit_outcomes() {
    python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    outcome = next((tag for tag in ("failure", "error") if case.find(tag) is not None), "pass")
    print(case.get("name"), outcome)
EOF
}
same() { [ "$1" = "$2" ]; }
given=$(windows_path "$package")

twice() {
    local junit first_junit second_junit listed
    run list --list-scenarios
    listed=$(<"$scratch/list.table")
    check "--list-scenarios: the three cases, one a line" \
        same "$listed" $'whole_record\nrecord_already_gone\nextra_subkey'
    junit=$(windows_path "$scratch/first.xml")
    run first "$given" --junit "$junit"
    check "one process: exit status 0" status_is first 0
    check "one process: all three cases pass" all_pass first
    first_junit=$(junit_outcomes "$scratch/first.xml" || echo "unreadable")
    check "one process: JUnit has the three cases, passed" \
        same "$first_junit" $'whole_record pass\nrecord_already_gone pass\nextra_subkey pass'

    junit=$(windows_path "$scratch/second.xml")
    run second "$given" --junit "$junit"
    check "the second run on the same machine: exit status 0" status_is second 0
    check "the second run's table is the first's" cmp -s "$scratch/first.table" "$scratch/second.table"
    second_junit=$(junit_outcomes "$scratch/second.xml" || echo "unreadable")
    check "the second run's JUnit outcomes are the first's" same "$second_junit" "$first_junit"
}

in_place() {
    run in_place "$given" --nsis-mode in-place
    check "in place: exit status 0" status_is in_place 0
    check "in place: all three cases pass" all_pass in_place
}

# refused NAME REASON: NAME's file was refused (exit 2) for REASON, the file
# named, before any case ran.
refused() {
    local name=$1 reason=$2 line
    status_is "$name" 2 || return 1
    ! grep -qE '^(whole_record|record_already_gone|extra_subkey) ' "$scratch/$name.table" || return 1
    while IFS= read -r line; do
        [[ $line == "uninstaller_check: the state file "*"$name is not one the checker wrote: $reason" ]] && return 0
    done <"$scratch/$name.said"
    echo "    not said: the state file ...$name is not one the checker wrote: $reason"
    return 1
}
state_files() {
    local state=$scratch/state state_given damaged damaged_given reason
    state_given=$(windows_path "$state")
    run install "$given" --install-only --state "$state_given"
    check "--install-only: exit status 0" status_is install 0
    check "--install-only: a state file" test -s "$state"
    [ -s "$state" ] || return 0
    # One fault each: cut short before its end line, as a write that
    # stopped; an unknown root; a line of noise among the others.
    head -n -1 "$state" >"$scratch/cut_short"
    sed 's/^entry_root=.*/entry_root=HKEY_NOWHERE/' "$state" >"$scratch/unknown_root"
    { head -n 2 "$state"; printf '\001\177#garbled@@\n'; tail -n +3 "$state"; } >"$scratch/noise"
    # The intact one runs the case, which leaves the package uninstalled:
    # a damaged one taken runs a case that cannot pass, one refused none.
    run intact --from-installed "$state_given" --scenario record_already_gone
    check "--from-installed the intact state file: taken, record_already_gone passes" \
        says intact record_already_gone pass completed
    for damaged in 'cut_short=cut short (no "end" line)' 'unknown_root=unknown entry root HKEY_NOWHERE' \
        'noise=line 3: not a line of a state file'; do
        reason=${damaged#*=} damaged=${damaged%%=*}
        damaged_given=$(windows_path "$scratch/$damaged")
        run "$damaged" --from-installed "$damaged_given" --scenario record_already_gone
        check "--from-installed a state file $damaged: refused (exit 2), the file named, saying: $reason" \
            refused "$damaged" "$reason"
    done
}

for step in "${steps[@]}"; do
    case $step in
    twice) twice ;;
    state-files) state_files ;;
    in-place) in_place ;;
    *) echo "windows_way.sh: no step named $step" >&2; exit 2 ;;
    esac
done
checks_done
