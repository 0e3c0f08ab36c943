#!/usr/bin/env bash
# Runs scripts/check-uninstaller.sh (COMMAND) and checks what it said: its
# exit status, the summary's line for each case, and that the summary holds
# no other case; with --junit, that the JUnit files it wrote are well-formed
# and agree with the summary.
#   expect_verdicts.sh --status passed|failed|refused [--case KIND CASE VERDICT REASON]...
#                      [--says TEXT]... [--junit DIR] [--timeout NATIVE VM] -- COMMAND...
# VERDICT is the summary's (pass, FAIL, HUNG); REASON a text its reason holds.
# --timeout NATIVE VM appends the checker's --timeout to COMMAND: a hang is
# shown sooner natively than in the emulated VM, where a sound install or
# uninstall takes many times longer; {timeout} in a REASON is the one chosen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"

usage() {
    echo "usage: expect_verdicts.sh --status passed|failed|refused [--case KIND CASE VERDICT REASON]..." >&2
    echo "                          [--says TEXT]... [--junit DIR] [--timeout NATIVE VM] -- COMMAND..." >&2
    exit 2
}
expected_status='' cases=() says=() junit_dir='' timeouts=()
while [ $# -gt 0 ]; do
    case $1 in
    --status) [ $# -ge 2 ] || usage; expected_status=$2; shift 2 ;;
    --case) [ $# -ge 5 ] || usage; cases+=("$2|$3|$4|$5"); shift 5 ;;
    --says) [ $# -ge 2 ] || usage; says+=("$2"); shift 2 ;;
    --junit) [ $# -ge 2 ] || usage; junit_dir=$2; shift 2 ;;
    --timeout) [ $# -ge 3 ] || usage; timeouts=("$2" "$3"); shift 3 ;;
    --) shift; break ;;
    *) usage ;;
    esac
done
[ $# -gt 0 ] || usage
case $expected_status in passed) want=0 ;; failed) want=1 ;; refused) want=2 ;; *) usage ;; esac
command=("$@")
if [ ${#timeouts[@]} -gt 0 ]; then
    timeout=${timeouts[0]}
    bash "$here/../../scripts/wine-run.sh" --probe >/dev/null || timeout=${timeouts[1]}
    command+=(--timeout "$timeout")
    cases=("${cases[@]//\{timeout\}/$timeout}")
fi

output=$(mktemp)
trap 'rm -f "$output"' EXIT
[ -z "$junit_dir" ] || rm -rf "$junit_dir"
status=0
"${command[@]}" >"$output" 2>&1 || status=$?
cat "$output"
echo "---- exit status $status; checking"

# The summary: the lines after "== summary", up to the count.
summary=$(sed -n '/^== summary/,$p' "$output" | sed '1d;/^[0-9]* passed, [0-9]* failed$/,$d')
summary_line() { grep -E "^$1 +$2 " <<<"$summary" | head -n 1; }
line_says() {
    local line=$1 verdict=$2 reason=$3
    [[ $line =~ ^[^\ ]+\ +[^\ ]+\ +([^\ ]+)\ +[^\ ]+\ +(.*)$ ]] || return 1
    [ "${BASH_REMATCH[1]}" = "$verdict" ] && [[ ${BASH_REMATCH[2]} == *"$reason"* ]]
}

check "the exit status is $want ($expected_status)" test "$status" -eq "$want"
for text in "${says[@]}"; do
    check "the output says \"$text\"" grep -qF -- "$text" "$output"
done
for expected in "${cases[@]}"; do
    IFS='|' read -r kind name verdict reason <<<"$expected"
    check "$kind $name: $verdict, \"$reason\"" line_says "$(summary_line "$kind" "$name")" "$verdict" "$reason"
done
check "the summary has ${#cases[@]} case lines, no other" test "$(grep -c . <<<"$summary" || true)" -eq "${#cases[@]}"

# JUnit: each kind's file parsed as XML; each testcase as "KIND CASE OUTCOME",
# OUTCOME being pass, or failure with its message.
junit_cases() {
    python3 - "$@" <<'EOF'
import sys, xml.etree.ElementTree as ET
for path in sys.argv[1:]:
    kind = path.rsplit("-", 1)[1].removesuffix(".xml")
    root = ET.parse(path).getroot()
    suites = [root] if root.tag == "testsuite" else root.findall("testsuite")
    assert root.tag in ("testsuite", "testsuites") and suites, f"{path}: no testsuite"
    for suite in suites:
        cases = suite.findall("testcase")
        assert int(suite.get("tests")) == len(cases), f"{path}: tests= says {suite.get('tests')}, not {len(cases)}"
        failures = sum(1 for case in cases if case.find("failure") is not None)
        assert int(suite.get("failures", "0")) == failures, f"{path}: failures= is not {failures}"
        for case in cases:
            failure = case.find("failure")
            if failure is None:
                print(kind, case.get("name"), "pass")
            else:
                print(kind, case.get("name"), "failure", failure.get("message"))
EOF
}
if [ -n "$junit_dir" ]; then
    parsed=true
    junit=$(junit_cases "$junit_dir"/*.xml) || parsed=false
    check "the JUnit files parse as JUnit XML" test "$parsed" = true
    echo "$junit"
    junit_says() {
        local line
        line=$(grep -E "^$1 $2 " <<<"$junit" | head -n 1)
        if [ "$3" = pass ]; then
            [ "$line" = "$1 $2 pass" ]
        else
            [[ $line == "$1 $2 failure "*"$4"* ]]
        fi
    }
    for expected in "${cases[@]}"; do
        IFS='|' read -r kind name verdict reason <<<"$expected"
        check "JUnit: $kind $name: $verdict, \"$reason\"" junit_says "$kind" "$name" "$verdict" "$reason"
    done
    check "JUnit: ${#cases[@]} testcases, no other" test "$(grep -c . <<<"$junit" || true)" -eq "${#cases[@]}"
fi
checks_done
