#!/usr/bin/env bash
# Checks how an installer's uninstaller runs remove_install_keys.exe and acts
# on its exit status: uninstaller_check.exe under Wine, through
# scripts/wine-run.sh (natively, or in its VM), in a throwaway prefix per
# kind. The package is installed once per prefix; each case then starts from
# a copy of that installed prefix. Nothing reaches this machine's menus or
# desktop. One table at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    cat <<'EOF'
usage: check-uninstaller.sh PACKAGE [win32|win64|both] [OPTIONS]

Installs PACKAGE (an MSI, NSIS or Inno Setup package) silently in a throwaway
Wine prefix of each kind (default: both), then runs its uninstaller in each
case, each from a copy of the installed prefix, and judges from the state
afterwards whether it ran remove_install_keys.exe and acted on its status.

options:
  --scenario NAME   run this case only (repeatable): whole_record,
                    record_already_gone, extra_subkey (default: all three)
  --junit DIR       also write JUnit XML files into DIR, one per kind
                    (uninstaller_check-win32.xml, uninstaller_check-win64.xml)
  --nsis-mode M     in-place or as-users-run-it (the checker's default)
  --timeout S       seconds an install or an uninstall may take before every
                    process it started is killed (the checker's default: 300)
  --checker EXE     the checker (default:
                    build/Release-Europe/uninstaller_check/uninstaller_check.exe)
  -h, --help        this text

Exit status: 0 when every case passed, 1 when one did not, 2 when refused
(a bad option, an unknown package).
EOF
}

refuse() {
    echo "check-uninstaller.sh: $*" >&2
    echo "try: check-uninstaller.sh --help" >&2
    exit 2
}

# The checker's cases, each of which runs in a prefix of its own.
all_scenarios=(whole_record record_already_gone extra_subkey)

package='' archs=() scenarios=() checker_options=() junit_dir=''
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
    win32 | win64) [ -n "$package" ] || refuse "the package comes first"; archs=("$1"); shift ;;
    both) [ -n "$package" ] || refuse "the package comes first"; archs=(win32 win64); shift ;;
    *) [ -z "$package" ] || refuse "one package only, not also $1"; package=$1; shift ;;
    esac
done
[ -n "$package" ] || refuse "no package"
[ -f "$package" ] || refuse "no such file: $package"
[ -f "$checker" ] || refuse "no checker at $checker (build it: cmake --workflow --preset Release-Europe; or --checker EXE)"
[ ${#archs[@]} -gt 0 ] || archs=(win32 win64)
[ ${#scenarios[@]} -gt 0 ] || scenarios=("${all_scenarios[@]}")
package=$(cd "$(dirname "$package")" && pwd)/$(basename "$package")
checker=$(cd "$(dirname "$checker")" && pwd)/$(basename "$checker")

# A scratch folder for the prefixes; results/ is what comes back from the VM.
work=$(mktemp -d "${TMPDIR:-/tmp}/check-uninstaller.XXXXXX")
trap 'rm -rf "$work"' EXIT
results=$work/results
mkdir -p "$results" "$work/home"
# Installers write menus and desktop folders: winemenubuilder stays off, and
# the prefix's desktop and documents folders point into the job's HOME.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export WINEDLLOVERRIDES="winemenubuilder.exe=d;${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# In the VM, prefixes live in a tmpfs of half its memory: an installed
# 64-bit prefix and its copy need about 3 GB.
export WINE_VM_MEMORY=${WINE_VM_MEMORY:-6144}

# One JUnit file for a kind: the checker's testcase for each case (each from
# a file of its own) in one testsuite named after the kind; a case without
# a verdict (its job ended first) as an error.
merge_junit() {
    python3 - "$@" "$results" <<'EOF'
import os, sys, xml.etree.ElementTree as ET
out, kind, *scenarios, results = sys.argv[1:]
suite = ET.Element("testsuite", name=f"uninstaller_check {kind}")
seconds = 0.0
for scenario in scenarios:
    path = os.path.join(results, f"{kind}-{scenario}.xml")
    try:
        checked = ET.parse(path).getroot()
        found = next(case for case in checked.iter("testcase") if case.get("name") == scenario)
        suite.set("name", f"{next(checked.iter('testsuite')).get('name')} {kind}")
    except (OSError, ET.ParseError, StopIteration):
        found = ET.Element("testcase", name=scenario, classname="uninstaller_check", time="0")
        ET.SubElement(found, "error", message=f"no verdict: the {kind} job ended first")
    found.set("classname", f"{found.get('classname')}.{kind}")
    seconds += float(found.get("time", "0"))
    suite.append(found)
cases = suite.findall("testcase")
counts = {"tests": len(cases), "failures": sum(case.find("failure") is not None for case in cases),
          "errors": sum(case.find("error") is not None for case in cases)}
for name, value in counts.items():
    suite.set(name, str(value))
suite.set("skipped", "0")
suite.set("time", f"{seconds:.3f}")
everything = ET.Element("testsuites", {name: str(value) for name, value in counts.items()}, time=f"{seconds:.3f}")
everything.append(suite)
ET.indent(everything)
ET.ElementTree(everything).write(out, encoding="UTF-8", xml_declaration=True)
EOF
}

status=0
for arch in "${archs[@]}"; do
    echo "== $arch: $package"
    SECONDS=0
    bash "$root/scripts/wine-run.sh" --writable "$results" --prefix "$work/prefix-$arch" "$arch" -- \
        bash "$root/scripts/check-uninstaller-job.sh" "$checker" "$package" "$results" "$arch" \
        "${checker_options[@]}" -- "${scenarios[@]}" || status=$?
    # 2: refused (the package, an option); the other kind would say the same.
    if [ "$status" -eq 2 ]; then exit 2; fi
    echo "== $arch: $SECONDS s with the prefix"
done

if [ -n "$junit_dir" ]; then
    mkdir -p "$junit_dir"
    for arch in "${archs[@]}"; do
        merge_junit "$junit_dir/uninstaller_check-$arch.xml" "$arch" "${scenarios[@]}"
        echo "JUnit: $junit_dir/uninstaller_check-$arch.xml"
    done
fi
echo "== summary: $package"
passed=0 failed=0
for arch in "${archs[@]}"; do
    for scenario in "${scenarios[@]}"; do
        line=$(cat "$results/$arch-$scenario.line" 2>/dev/null ||
            printf '%-20s %-7s %-4s %s' "$scenario" ERROR - "no verdict: the $arch job ended first")
        printf '%-6s %s\n' "$arch" "$line"
        case $line in
        "$scenario "*" pass "*) passed=$((passed + 1)) ;;
        *) failed=$((failed + 1)) ;;
        esac
    done
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
