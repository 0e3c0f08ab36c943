#!/usr/bin/env bash
# Runs scripts/check-uninstaller.sh (COMMAND) and checks what it said: its
# exit status, the summary's line for each case of each package and for each
# package refused, and that the summary holds no other line; with --junit,
# that the JUnit files it wrote are well-formed and agree with the summary;
# with --home, that COMMAND, run with HOME an empty folder DIR, wrote nothing
# there (no menu, desktop folder or file association).
#   expect_verdicts.sh --status passed|failed|refused [--case KIND PACKAGE CASE VERDICT REASON]...
#                      [--refused KIND PACKAGE REASON]... [--says TEXT]... [--junit DIR]
#                      [--home DIR] [--timeout NATIVE VM] -- COMMAND...
# PACKAGE is the file's name; VERDICT the summary's (pass, FAIL, HUNG);
# REASON a text the line's reason holds.
# --timeout NATIVE VM appends the checker's --timeout to COMMAND: a hang is
# shown sooner natively than in the emulated VM, where a sound install or
# uninstall takes many times longer; {timeout} in a REASON is the one chosen.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"

bad() {
    echo "expect_verdicts.sh: $* (see expect_verdicts.sh --help)" >&2
    exit 2
}
expected_status='' cases=() says=() junit_dir='' timeouts=() home=''
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --status) [ $# -ge 2 ] || bad "$1 needs a value"; expected_status=$2; shift 2 ;;
    --case) [ $# -ge 6 ] || bad "$1 needs five values"; cases+=("$2|$3|$4|$5|$6"); shift 6 ;;
    --refused) [ $# -ge 4 ] || bad "$1 needs three values"; cases+=("$2|$3|-|REFUSED|$4"); shift 4 ;;
    --says) [ $# -ge 2 ] || bad "$1 needs a value"; says+=("$2"); shift 2 ;;
    --junit) [ $# -ge 2 ] || bad "$1 needs a value"; junit_dir=$2; shift 2 ;;
    --home) [ $# -ge 2 ] || bad "$1 needs a value"; home=$2; shift 2 ;;
    --timeout) [ $# -ge 3 ] || bad "$1 needs two values"; timeouts=("$2" "$3"); shift 3 ;;
    --) shift; break ;;
    *) bad "unknown option $1" ;;
    esac
done
[ $# -gt 0 ] || bad "no command"
case $expected_status in passed) want=0 ;; failed) want=1 ;; refused) want=2 ;; *) bad "--status: passed, failed or refused" ;; esac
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
if [ -n "$home" ]; then
    rm -rf "$home"
    mkdir -p "$home"
    command=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" "${command[@]}")
fi
status=0
"${command[@]}" >"$output" 2>&1 || status=$?
cat "$output"
echo "---- exit status $status; checking"

# The summary: the lines after "== summary", up to the counts. Its lines:
# KIND PACKAGE CASE VERDICT EXIT REASON.
summary=$(sed -n '/^== summary/,$p' "$output" | sed '1d;/^[0-9]* refused$/,$d;/^[0-9]* passed, [0-9]* failed$/,$d')
summary_line() { grep -E "^$1 +$2 +$3 " <<<"$summary" | head -n 1; }
line_says() {
    local line=$1 verdict=$2 reason=$3
    [[ $line =~ ^[^\ ]+\ +[^\ ]+\ +[^\ ]+\ +([^\ ]+)\ +[^\ ]+\ +(.*)$ ]] || return 1
    [ "${BASH_REMATCH[1]}" = "$verdict" ] && [[ ${BASH_REMATCH[2]} == *"$reason"* ]]
}

check "the exit status is $want ($expected_status)" test "$status" -eq "$want"
if [ -n "$home" ]; then
    written=$(cd "$home" && find . -mindepth 1 | head -n 5 | tr '\n' ' ')
    check "nothing written to HOME${written:+ (written: $written)}" test -z "$written"
fi
for text in "${says[@]}"; do
    check "the output says \"$text\"" grep -qF -- "$text" "$output"
done
for expected in "${cases[@]}"; do
    IFS='|' read -r kind package name verdict reason <<<"$expected"
    # No such line is a failed check, not the end of the script.
    line=$(summary_line "$kind" "$package" "$name") || line=''
    check "$kind $package $name: $verdict, \"$reason\"" line_says "$line" "$verdict" "$reason"
done
# A case line may be expected to hold several reasons: one line each.
lines=$(printf '%s\n' "${cases[@]}" | cut -d'|' -f1-3 | sort -u | grep -c .)
check "the summary has $lines case lines, no other" test "$(grep -c . <<<"$summary" || true)" -eq "$lines"

# JUnit: each kind's file parsed as XML, its counts checked; each testcase
# as "KIND PACKAGE CASE OUTCOME", OUTCOME being pass, or failure or error
# with its message.
junit_cases() {
    python3 - "$@" <<'EOF'
import os, sys, xml.etree.ElementTree as ET
for path in sys.argv[1:]:
    kind = path.rsplit("-", 1)[1].removesuffix(".xml")
    root = ET.parse(path).getroot()
    suites = root.findall("testsuite")
    assert root.tag == "testsuites" and suites, f"{path}: no testsuite in testsuites"
    for count in ("tests", "failures", "errors"):
        assert int(root.get(count)) == sum(int(suite.get(count)) for suite in suites), f"{path}: {count}="
    for suite in suites:
        package = suite.find("properties/property[@name='package']").get("value")
        cases = suite.findall("testcase")
        for count, tag in (("failures", "failure"), ("errors", "error")):
            found = sum(case.find(tag) is not None for case in cases)
            assert int(suite.get(count)) == found, f"{path}: {package}: {count}= is not {found}"
        assert int(suite.get("tests")) == len(cases), f"{path}: {package}: tests= is not {len(cases)}"
        for case in cases:
            outcome = next((f"{tag} {case.find(tag).get('message')}" for tag in ("failure", "error")
                            if case.find(tag) is not None), "pass")
            print(kind, package, case.get("name"), outcome)
EOF
}
if [ -n "$junit_dir" ]; then
    parsed=true
    junit=$(junit_cases "$junit_dir"/*.xml) || parsed=false
    check "the JUnit files parse, their counts agree" test "$parsed" = true
    echo "$junit"
    junit_says() {
        local kind=$1 package=$2 name=$3 verdict=$4 reason=$5 line
        [ "$verdict" != REFUSED ] || name=package
        line=$(grep -F "$kind $package $name " <<<"$junit" | head -n 1)
        case $verdict in
        pass) [ "$line" = "$kind $package $name pass" ] ;;
        REFUSED) [[ $line == "$kind $package $name error "*"$reason"* ]] ;;
        *) [[ $line == "$kind $package $name failure "*"$reason"* ]] ;;
        esac
    }
    for expected in "${cases[@]}"; do
        IFS='|' read -r kind package name verdict reason <<<"$expected"
        check "JUnit: $kind $package $name: $verdict, \"$reason\"" \
            junit_says "$kind" "$package" "$name" "$verdict" "$reason"
    done
    check "JUnit: $lines testcases, no other" test "$(grep -c . <<<"$junit" || true)" -eq "$lines"
fi
checks_done
