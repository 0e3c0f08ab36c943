#!/usr/bin/env bash
# check-uninstaller.sh's Wine job, run by scripts/wine-run.sh in a fresh
# throwaway prefix ($WINEPREFIX). Each package is installed in a copy of the
# fresh prefix, whose wineserver is then stopped; each case runs in a copy of
# that installed prefix. The last package and the last case use the prefix
# they would copy, which nothing needs afterwards.
#   check-uninstaller-job.sh CHECKER RESULTS KIND CASE[,CASE...] PACKAGE... [-- CHECKER OPTION...]
# An empty CASE list is every case the checker names. Into RESULTS: KIND.cases,
# the cases run, one a line; for the Nth package (from 1): KIND-N.refused (the checker's
# refusal), or for each case KIND-N-CASE.line (its table line) and
# KIND-N-CASE.xml (its JUnit file; where the install failed, its own: KIND-N-install.xml),
# with the checker's output beside them.
# Exit status: 0 when every case passed, 1 when not, 2 when a package was refused.
set -euo pipefail
shopt -s inherit_errexit
usage() { sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"; }
case ${1:-} in
-h | --help) usage; exit 0 ;;
-*) echo "check-uninstaller-job.sh: unknown option $1" >&2; exit 2 ;;
esac
[ $# -ge 5 ] || { echo "check-uninstaller-job.sh: too few arguments; usage:" >&2; usage >&2; exit 2; }
checker=$1 results=$2 kind=$3
IFS=, read -r -a scenarios <<<"$4"
shift 4
packages=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do packages+=("$1"); shift; done
[ $# -eq 0 ] || shift
options=("$@")
scripts=$(cd "$(dirname "$0")" && pwd)
fresh=$WINEPREFIX

# Wine's output through a pipe lasts until the prefix's last process ends:
# the checker writes to files, shown afterwards.
checker_run() {
    local out=$1 code=0
    shift
    wine "$checker" "$@" >"$out.out" 2>"$out.err" || code=$?
    tr -d '\r' <"$out.out"
    tr -d '\r' <"$out.err" >&2
    return "$code"
}

# Wine's drive Z: is the root.
windows_path() { local path=${1//\//\\}; echo "Z:$path"; }

# A prefix saved whole: every process ended, the registry written.
stop_prefix() { WINEPREFIX=$1 timeout 120 wineserver --wait || WINEPREFIX=$1 wineserver --kill 2>/dev/null || true; }

# A copy of prefix $1 for the $2nd of $3 uses; the last use takes it as it is.
prefix_for() { if [ "$2" -lt "$3" ]; then cp -a "$1" "$1-$2" && echo "$1-$2"; else echo "$1"; fi; }

# No cases named: every case the checker knows.
if [ ${#scenarios[@]} -eq 0 ]; then
    checker_run "$results/$kind-list" --list-scenarios >/dev/null
    listed=$(tr -d '\r' <"$results/$kind-list.out")
    [ -n "$listed" ] || { echo "check-uninstaller-job.sh: the checker listed no cases" >&2; exit 2; }
    mapfile -t scenarios <<<"$listed"
fi
printf '%s\n' "${scenarios[@]}" >"$results/$kind.cases"

# Inno Setup's programs need a graphics driver even when silent: Wine's null
# one, set once in the fresh prefix, so in every copy.
bash "$scripts/../integration/inno/wine-null-display.sh" true

# The cases go along to the install too, so that a bad name is refused before it.
named=()
for scenario in "${scenarios[@]}"; do named+=(--scenario "$scenario"); done

refused=0 failed=0
for number in "${!packages[@]}"; do
    number=$((number + 1))
    package=${packages[$number - 1]}
    at=$results/$kind-$number
    echo "-- installing $package"
    SECONDS=0
    installed=$(prefix_for "$fresh" "$number" "${#packages[@]}")
    code=0
    state=$(windows_path "$at.state")
    install_junit=$(windows_path "$at-install.xml")
    WINEPREFIX=$installed checker_run "$at-install" "$package" --install-only --state "$state" \
        --junit "$install_junit" "${options[@]}" "${named[@]}" || code=$?
    stop_prefix "$installed"
    echo "-- install: $SECONDS s, exit $code"
    if [ "$code" -eq 2 ]; then
        refused=1
        tr -d '\r' <"$at-install.err" | grep '^uninstaller_check: ' | tail -n 1 >"$at.refused" || true
    fi
    for index in "${!scenarios[@]}"; do
        scenario=${scenarios[$index]}
        if [ "$code" -eq 2 ]; then break; fi
        if [ "$code" -ne 0 ]; then
            # The checker's own line and JUnit case for it (FAIL or HUNG, with the reason), where it wrote them.
            grep -E "^$scenario +" "$at-install.out" | tr -d '\r' | head -n 1 >"$at-$scenario.line" || true
            if [ ! -s "$at-$scenario.line" ]; then
                printf '%-20s %-7s %-4s %s\n' "$scenario" FAIL - "the install failed (exit $code)" >"$at-$scenario.line"
            fi
            if [ -f "$at-install.xml" ]; then cp "$at-install.xml" "$at-$scenario.xml"; fi
            failed=1
            continue
        fi
        SECONDS=0
        prefix=$(prefix_for "$installed" "$((index + 1))" "${#scenarios[@]}")
        echo "-- $scenario"
        case_code=0
        case_junit=$(windows_path "$at-$scenario.xml")
        WINEPREFIX=$prefix checker_run "$at-$scenario" --from-installed "$state" \
            --scenario "$scenario" --junit "$case_junit" "${options[@]}" || case_code=$?
        WINEPREFIX=$prefix wineserver --kill 2>/dev/null || true
        [ "$prefix" = "$installed" ] || rm -rf "$prefix"
        # The case's table line, for the summary.
        grep -E "^$scenario +" "$at-$scenario.out" | tr -d '\r' | head -n 1 >"$at-$scenario.line" ||
            rm -f "$at-$scenario.line"
        [ "$case_code" -eq 0 ] || failed=1
        echo "-- $scenario took $SECONDS s"
    done
    [ "$installed" = "$fresh" ] || rm -rf "$installed"
done
if [ "$refused" -ne 0 ]; then exit 2; fi
[ "$failed" -eq 0 ]
