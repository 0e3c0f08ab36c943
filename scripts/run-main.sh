#!/usr/bin/env bash
# The main job: builds remove_install_keys.exe and runs it once on a real
# registry. It writes the game's record into a throwaway 64-bit Wine prefix
# the way the 32-bit installer does, runs the exe there, and shows the
# record before, the echo, the exit status and what remains. It installs
# only the Debian packages it needs (scripts/packages.txt, group main-job).
# Everything it makes stays under build/: the exe alone, in a build tree of
# its own, build/main-job.
#
#   run-main.sh
set -euo pipefail
shopt -s inherit_errexit
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
if [ $# -gt 0 ]; then
    case $1 in
    -h | --help) usage; exit 0 ;;
    *) echo "run-main.sh: takes no arguments, not '$1' (--help for usage)" >&2; exit 2 ;;
    esac
fi
cd "$(dirname "$0")/.."

bash scripts/ensure-packages.sh --group main-job
# Decided once: native, or the emulated VM (which needs its own packages).
way=native
bash scripts/wine-run.sh --probe || way=vm
if [ "$way" = vm ]; then
    echo "the main job takes about 3 minutes this way"
    bash scripts/ensure-packages.sh --group wine-vm
fi

build=build/main-job
cmake --preset Release-Europe -B "$build" -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF -DSIGNING_KEY=none \
    -DBUILD_NSIS_EXAMPLE=OFF -DBUILD_INNO_EXAMPLE=OFF -DBUILD_MSI_EXAMPLE=OFF >/dev/null
cmake --build "$build" -j2 --target remove_install_keys >/dev/null
exe=$build/tool/remove_install_keys.exe
echo "built $exe"

prefix=$PWD/build/main-job-prefix
echo "creating a 64-bit Wine prefix in $prefix"
WINE_RUNNER=$way bash scripts/wine-run.sh --quiet --prefix "$prefix" win64 -- bash scripts/show-removal.sh "$exe"
