#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh), then builds and tests
# everything: the host build against the stand-in registry (plain, with
# valgrind and the linters, and under the sanitizers), the 32-bit Windows
# exe with its PE checks, the Wine suites, the example NSIS and Inno Setup
# installers and Windows Installer package, the signatures and the release
# package (with a throwaway PKI and a local time-stamping server), and the
# exe's reproducibility. Wine runs natively where the machine runs 32-bit
# x86 programs, and in an emulated VM where not; the VM's packages are
# needed on every machine, for the VM smoke test.
#
#   run-tests.sh
set -euo pipefail
shopt -s inherit_errexit
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
if [ $# -gt 0 ]; then
    case $1 in
    -h | --help) usage; exit 0 ;;
    *) echo "run-tests.sh: takes no arguments, not '$1' (--help for usage)" >&2; exit 2 ;;
    esac
fi
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Every example on: where a tool is missing, the configuration stops here
# instead of leaving the example's tests skipped.
cmake --preset Release-Europe -DBUILD_NSIS_EXAMPLE=ON -DBUILD_INNO_EXAMPLE=ON -DBUILD_MSI_EXAMPLE=ON >/dev/null

cmake --workflow --preset host
cmake --workflow --preset host-asan
cmake --workflow --preset Release-Europe
bash scripts/check-reproducible.sh

# The benchmark, briefly, where it can run: its figures are not judged here,
# only that it runs to the end. It refuses to time Wine under emulation.
if bash scripts/wine-run.sh --probe; then
    python3 bench/run.py --runs 3 --host-runs 30
fi
