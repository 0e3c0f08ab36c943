#!/usr/bin/env bash
# check-uninstaller.sh's Wine job, run by scripts/wine-run.sh in a throwaway
# prefix ($WINEPREFIX): installs the package once, stops the prefix's
# wineserver, and runs each case from a copy of the installed prefix (the
# last case in the installed prefix itself, which nothing needs afterwards).
# Each case's table line goes to RESULTS/ARCH-CASE.line, its JUnit file to
# RESULTS/ARCH-CASE.xml.
#   check-uninstaller-job.sh CHECKER PACKAGE RESULTS ARCH [CHECKER OPTIONS...] -- CASE...
# Exit status: 0 when every case passed, 1 when not, 2 when the checker
# refused (an unknown package, a bad option).
set -euo pipefail
[ $# -ge 6 ] || { echo "usage: check-uninstaller-job.sh CHECKER PACKAGE RESULTS ARCH [OPTION...] -- CASE..." >&2; exit 2; }
checker=$1 package=$2 results=$3 arch=$4
shift 4
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
shift
scenarios=("$@")
scripts=$(cd "$(dirname "$0")" && pwd)
installed=$WINEPREFIX
state=$results/$arch.state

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

# Inno Setup's programs need a graphics driver even when silent: Wine's null one.
bash "$scripts/../integration/inno/wine-null-display.sh" true
echo "-- installing"
SECONDS=0
code=0
# The cases go along too, so that a bad name is refused before the install.
named=()
for scenario in "${scenarios[@]}"; do named+=(--scenario "$scenario"); done
checker_run "$results/$arch-install" "$package" --install-only --state "$(windows_path "$state")" \
    "${options[@]}" "${named[@]}" || code=$?
if [ "$code" -ne 0 ]; then
    [ "$code" -ne 2 ] || exit 2
    echo "check-uninstaller-job.sh: the install failed (exit $code)" >&2
    exit 1
fi
# The installed state, saved whole: every process ended, the registry written.
timeout 120 wineserver --wait || wineserver --kill
echo "-- installed in $SECONDS s"

failed=0 last=$((${#scenarios[@]} - 1))
for index in "${!scenarios[@]}"; do
    scenario=${scenarios[$index]}
    SECONDS=0
    prefix=$installed
    if [ "$index" -lt "$last" ]; then
        prefix=$installed-$scenario
        cp -a "$installed" "$prefix"
    fi
    echo "-- $scenario"
    code=0
    WINEPREFIX=$prefix checker_run "$results/$arch-$scenario" --from-installed "$(windows_path "$state")" \
        --scenario "$scenario" --junit "$(windows_path "$results/$arch-$scenario.xml")" "${options[@]}" || code=$?
    WINEPREFIX=$prefix wineserver --kill 2>/dev/null || true
    [ "$prefix" = "$installed" ] || rm -rf "$prefix"
    [ "$code" -ne 2 ] || exit 2
    # The case's table line, for the summary.
    grep -E "^$scenario +" "$results/$arch-$scenario.out" | tr -d '\r' | head -n 1 >"$results/$arch-$scenario.line" ||
        rm -f "$results/$arch-$scenario.line"
    [ "$code" -eq 0 ] || failed=1
    echo "-- $scenario took $SECONDS s"
done
[ "$failed" -eq 0 ]
