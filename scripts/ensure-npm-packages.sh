#!/usr/bin/env bash
# Installs the npm packages that FOLDER/package-lock.json pins (npm ci in
# FOLDER), again only when the lock file has changed since the last install.
# Without a FOLDER: integration/inno, the Inno Setup compiler.
#   ensure-npm-packages.sh [FOLDER]...
set -euo pipefail
shopt -s inherit_errexit
folders=()
for arg in "$@"; do
    case $arg in
    -h | --help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "ensure-npm-packages.sh: unknown option $arg" >&2; exit 2 ;;
    *) folders+=("$arg") ;;
    esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
[ ${#folders[@]} -gt 0 ] || folders=("$root/integration/inno")
command -v npm >/dev/null || bash "$root/scripts/ensure-packages.sh" --group npm-client
for folder in "${folders[@]}"; do
    [ -f "$folder/package-lock.json" ] || { echo "ensure-npm-packages.sh: no package-lock.json in $folder" >&2; exit 2; }
    if ! cmp -s "$folder/package-lock.json" "$folder/node_modules/.installed-package-lock.json"; then
        echo "Installing the npm packages of $folder (npm ci)"
        (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
        cp "$folder/package-lock.json" "$folder/node_modules/.installed-package-lock.json"
    fi
done
