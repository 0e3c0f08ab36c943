#!/usr/bin/env bash
# Builds the Release-Europe exe, and the example installer where makensis is
# installed, twice, from scratch, unsigned, in two different build
# directories, and fails unless both builds are byte for byte the same.
set -euo pipefail
cd "$(dirname "$0")/.."

files=(tool/remove_install_keys.exe)
targets=(remove_install_keys)
if command -v makensis >/dev/null; then
    files+=(integration/nsis/kestry_setup.exe)
    targets+=(nsis_example_installer)
fi

digests=()
for dir in build/reproducible-a build/reproducible-elsewhere/b; do
    rm -rf "$dir"
    cmake --preset Release-Europe -B "$dir" -DBUILD_TESTING=OFF >/dev/null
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
