#!/usr/bin/env bash
# Installs the Inno Setup compiler that integration/inno/package-lock.json
# pins (npm ci in integration/inno), again only when the lock file has
# changed since the last install.
#   ensure-inno-compiler.sh
set -euo pipefail
case ${1:-} in
-h | --help) sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
'') ;;
*) echo "ensure-inno-compiler.sh: unknown option $1" >&2; exit 2 ;;
esac
inno=$(cd "$(dirname "$0")/../integration/inno" && pwd)
# npm: part of NodeSource's nodejs where that is installed, else Debian's own package.
command -v npm >/dev/null || bash "$(dirname "$0")/ensure-packages.sh" nodejs npm
if ! cmp -s "$inno/package-lock.json" "$inno/node_modules/.installed-package-lock.json"; then
    (cd "$inno" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
    cp "$inno/package-lock.json" "$inno/node_modules/.installed-package-lock.json"
fi
