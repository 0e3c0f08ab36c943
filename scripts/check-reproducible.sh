#!/usr/bin/env bash
# Builds the Release-Europe exe, and the example installer where makensis is
# installed, twice, from scratch, unsigned, in two different build
# directories, and fails unless both builds are byte for byte the same.
#
#   check-reproducible.sh
set -euo pipefail
shopt -s inherit_errexit
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
if [ $# -gt 0 ]; then
    case $1 in
    -h | --help) usage; exit 0 ;;
    *) echo "check-reproducible.sh: takes no arguments, not '$1' (--help for usage)" >&2; exit 2 ;;
    esac
fi
cd "$(dirname "$0")/.."

files=(tool/remove_install_keys.exe)
targets=(remove_install_keys)
nsis=OFF
if command -v makensis >/dev/null; then
    nsis=ON
    files+=(integration/nsis/kestry_setup.exe)
    targets+=(nsis_example_installer)
fi

digests=()
for dir in build/reproducible-a build/reproducible-elsewhere/b; do
    rm -rf "$dir"
    cmake --preset Release-Europe -B "$dir" -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF -DSIGNING_KEY=none \
        -DBUILD_NSIS_EXAMPLE=$nsis -DBUILD_INNO_EXAMPLE=OFF -DBUILD_MSI_EXAMPLE=OFF >/dev/null
    cmake --build "$dir" --target "${targets[@]}" >/dev/null
    digest=$(cd "$dir" && sha256sum "${files[@]}")
    echo "${digest//  /  $dir/}"
    digests+=("$digest")
done
rm -rf build/reproducible-a build/reproducible-elsewhere

if [ "${digests[0]}" != "${digests[1]}" ]; then
    echo "not reproducible: two builds of the same sources differ" >&2
    exit 1
fi
echo "reproducible: both builds give the same ${files[*]}"
