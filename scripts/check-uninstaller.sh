#!/usr/bin/env bash
# Checks how installers' uninstallers run remove_install_keys.exe and act on
# its exit status: uninstaller_check.exe under Wine, through
# scripts/wine-run.sh (natively, or in its VM), in one throwaway prefix per
# kind. Each package is installed in a copy of the fresh prefix, each case
# starts from a copy of the installed one. Nothing reaches this machine's
# menus or desktop. One table at the end.
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    cat <<'EOF'
usage: check-uninstaller.sh PACKAGE... [win32|win64|both] [OPTIONS]

Installs each PACKAGE (an MSI, NSIS or Inno Setup package, recognised by
its content) silently in a throwaway Wine prefix of each kind (default: both),
then runs its uninstaller in each case, each from a copy of the installed
prefix, and judges from the state afterwards whether it ran
remove_install_keys.exe and acted on its exit status.

options:
  --scenario NAME   run this case only (repeatable; default: every case
                    the checker's --list-scenarios names)
  --junit DIR       also write a JUnit XML file per kind into DIR
                    (uninstaller_check-win32.xml, uninstaller_check-win64.xml),
                    with a testsuite per package
  --nsis-mode M     in-place or as-users-run-it (the checker's default)
  --timeout S       seconds an install or an uninstall may take before every
                    process it started is killed (default: the checker's)
  --checker EXE     the checker (default:
                    build/Release-Europe/uninstaller_check/uninstaller_check.exe;
                    in a release package's folder, give
                    uninstaller_check/uninstaller_check.exe)
  -h, --help        this text

Exit status: 0 when every case passed, 1 when one did not, 2 when refused
(a bad option, or a file that is no package the checker knows).
EOF
}

refuse() {
    echo "check-uninstaller.sh: $*" >&2
    echo "try: check-uninstaller.sh --help" >&2
    exit 2
}

packages=() given=() archs=() scenarios=() checker_options=() junit_dir=''
checker=$root/build/Release-Europe/uninstaller_check/uninstaller_check.exe
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --scenario | --junit | --nsis-mode | --timeout | --checker)
        [ $# -ge 2 ] || refuse "$1 needs a value"
        case $1 in
        --scenario) scenarios+=("$2") ;;
        --junit) junit_dir=$2 ;;
        --checker) checker=$2 ;;
        *) checker_options+=("$1" "$2") ;;
        esac
        shift 2
        ;;
    -*) refuse "unknown option $1" ;;
    win32 | win64 | both)
        [ ${#packages[@]} -gt 0 ] || refuse "the packages come first"
        [ ${#archs[@]} -eq 0 ] || refuse "one of win32, win64 or both, not also $1"
        if [ "$1" = both ]; then archs=(win32 win64); else archs=("$1"); fi
        shift
        ;;
    *)
        [ -f "$1" ] || refuse "no such file: $1"
        folder=$(cd "$(dirname "$1")" && pwd)
        packages+=("$folder/${1##*/}")
        given+=("$1")
        shift
        ;;
    esac
done
[ ${#packages[@]} -gt 0 ] || refuse "no package"
[ -f "$checker" ] || refuse "no checker at $checker (build it: cmake --workflow --preset Release-Europe; or --checker EXE)"
[ ${#archs[@]} -gt 0 ] || archs=(win32 win64)
folder=$(cd "$(dirname "$checker")" && pwd)
checker=$folder/${checker##*/}

# A scratch folder for the prefixes; results/ is what comes back from the VM.
work=$(mktemp -d "${TMPDIR:-/tmp}/check-uninstaller.XXXXXX")
trap 'rm -rf "$work"' EXIT
results=$work/results
mkdir -p "$results" "$work/home"
# Installers write menus and desktop folders: winemenubuilder stays off, and
# the prefix's desktop and documents folders point into the job's HOME.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export WINEDLLOVERRIDES="winemenubuilder.exe=d;${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# In the VM, prefixes live in a tmpfs of half its memory. A 64-bit prefix
# takes 1.3 GB, a 32-bit one 0.6 GB; one package keeps two at a time
# (installed, a case's copy), more packages with more cases three (fresh,
# installed, a case's copy). WINE_VM_MEMORY, where set, decides.
vm_memory() {
    if [ -n "${WINE_VM_MEMORY:-}" ]; then echo "$WINE_VM_MEMORY"; return; fi
    # No case named is every case: more than one.
    if [ "$1" = win64 ] && [ ${#packages[@]} -gt 1 ] && [ ${#scenarios[@]} -ne 1 ]; then echo 9216; else echo 6144; fi
}

status=0
for arch in "${archs[@]}"; do
    echo "== $arch"
    SECONDS=0
    code=0
    memory=$(vm_memory "$arch")
    scenario_list=$(IFS=,; echo "${scenarios[*]}")
    WINE_VM_MEMORY=$memory bash "$root/scripts/wine-run.sh" --writable "$results" --prefix "$work/prefix-$arch" "$arch" -- \
        bash "$root/scripts/check-uninstaller-job.sh" "$checker" "$results" "$arch" \
        "$scenario_list" "${packages[@]}" -- "${checker_options[@]}" || code=$?
    echo "== $arch: $SECONDS s with the prefix"
    [ "$code" -le "$status" ] || status=$code
done

# A package is named by its file's name, or as given where two share one.
names=() width=0
for number in "${!packages[@]}"; do
    name=$(basename "${packages[$number]}")
    sharing=$(printf '%s\n' "${packages[@]##*/}" | grep -cxF -- "$name")
    if [ "$sharing" -gt 1 ]; then name=${given[$number]}; fi
    names+=("$name")
    [ ${#name} -le "$width" ] || width=${#name}
done

# One JUnit file for a kind: a testsuite per package (named as in the
# table; its path a property), holding the checker's
# testcase for each case (each from a file of its own); a case without a
# verdict (its job ended first), or a package refused, as an error; a case
# whose install failed as a failure.
merge_junit() {
    python3 - "$@" <<'EOF'
import os, sys, xml.etree.ElementTree as ET
out, results, kind, scenarios, *named = sys.argv[1:]
everything = ET.Element("testsuites")
for number, (name, package) in enumerate(zip(named[0::2], named[1::2]), 1):
    suite = ET.SubElement(everything, "testsuite", name=f"uninstaller_check {name} {kind}")
    properties = ET.SubElement(suite, "properties")
    ET.SubElement(properties, "property", name="package", value=name)
    ET.SubElement(properties, "property", name="path", value=package)
    at = os.path.join(results, f"{kind}-{number}")
    cases = []
    if os.path.exists(f"{at}.refused"):
        case = ET.Element("testcase", name="package", classname=f"uninstaller_check.{kind}", time="0")
        ET.SubElement(case, "error", message=open(f"{at}.refused").read().strip() or "refused")
        cases.append(case)
    else:
        if not scenarios:
            case = ET.Element("testcase", name="cases", classname="uninstaller_check", time="0")
            ET.SubElement(case, "error", message=f"no verdict: the {kind} job ended before it listed the cases")
            case.set("classname", f"uninstaller_check.{kind}")
            cases.append(case)
        for scenario in filter(None, scenarios.split(",")):
            try:
                checked = ET.parse(f"{at}-{scenario}.xml").getroot()
                case = next(case for case in checked.iter("testcase") if case.get("name") == scenario)
                system = next(checked.iter("testcase")).get("classname").split(".")[-1]
                suite.set("name", f"uninstaller_check {name} ({system}) {kind}")
            except (OSError, ET.ParseError, StopIteration):
                # No JUnit file: the install failed (the job's own table line says so), or the job ended first.
                case = ET.Element("testcase", name=scenario, classname="uninstaller_check", time="0")
                try:
                    reason = open(f"{at}-{scenario}.line").read().split(None, 3)[3].strip()
                    ET.SubElement(case, "failure", message=reason, type="failed")
                except (OSError, IndexError):
                    ET.SubElement(case, "error", message=f"no verdict: the {kind} job ended first")
            case.set("classname", f"{case.get('classname')}.{kind}")
            cases.append(case)
    suite.extend(cases)
    suite.set("tests", str(len(cases)))
    suite.set("failures", str(sum(case.find("failure") is not None for case in cases)))
    suite.set("errors", str(sum(case.find("error") is not None for case in cases)))
    suite.set("skipped", "0")
    suite.set("time", f"{sum(float(case.get('time', '0')) for case in cases):.3f}")
suites = everything.findall("testsuite")
for count in ("tests", "failures", "errors"):
    everything.set(count, str(sum(int(suite.get(count)) for suite in suites)))
everything.set("time", f"{sum(float(suite.get('time')) for suite in suites):.3f}")
ET.indent(everything)
ET.ElementTree(everything).write(out, encoding="UTF-8", xml_declaration=True)
EOF
}
# The cases a kind's job ran (an empty list where it ended before it listed them).
cases_of() {
    if [ ${#scenarios[@]} -gt 0 ]; then printf '%s\n' "${scenarios[@]}"; return; fi
    if [ -f "$results/$1.cases" ]; then cat "$results/$1.cases"; fi
}

if [ -n "$junit_dir" ]; then
    mkdir -p "$junit_dir"
    for arch in "${archs[@]}"; do
        named=()
        for number in "${!packages[@]}"; do named+=("${names[$number]}" "${packages[$number]}"); done
        cases=$(cases_of "$arch")
        merge_junit "$junit_dir/uninstaller_check-$arch.xml" "$results" "$arch" \
            "${cases//$'\n'/,}" "${named[@]}"
        echo "JUnit: $junit_dir/uninstaller_check-$arch.xml"
    done
fi

# The table: kind, package, case, verdict, the uninstaller's exit code, why.
echo "== summary"
passed=0 failed=0 refused=0
for arch in "${archs[@]}"; do
    listed=$(cases_of "$arch")
    cases=()
    if [ -n "$listed" ]; then mapfile -t cases <<<"$listed"; fi
    for number in "${!packages[@]}"; do
        name=${names[$number]}
        at=$results/$arch-$((number + 1))
        if [ -f "$at.refused" ]; then
            why=$(cat "$at.refused")
            printf '%-6s %-*s %-20s %-7s %-4s %s\n' "$arch" "$width" "$name" - REFUSED - "$why"
            refused=$((refused + 1))
            continue
        fi
        if [ ${#cases[@]} -eq 0 ]; then
            printf '%-6s %-*s %-20s %-7s %-4s %s\n' "$arch" "$width" "$name" - ERROR - \
                "no verdict: the $arch job ended before it listed the cases"
            failed=$((failed + 1))
        fi
        for scenario in "${cases[@]}"; do
            line=$(cat "$at-$scenario.line" 2>/dev/null ||
                printf '%-20s %-7s %-4s %s' "$scenario" ERROR - "no verdict: the $arch job ended first")
            printf '%-6s %-*s %s\n' "$arch" "$width" "$name" "$line"
            case $line in
            "$scenario "*" pass "*) passed=$((passed + 1)) ;;
            *) failed=$((failed + 1)) ;;
            esac
        done
    done
done
[ "$refused" -eq 0 ] || echo "$refused refused"
echo "$passed passed, $failed failed"
if [ "$refused" -gt 0 ] || [ "$status" -eq 2 ]; then exit 2; fi
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
