#!/usr/bin/env bash
# Runs COMMAND in the current Wine prefix with Wine's null graphics driver.
# Inno Setup's compiler, setup and uninstaller create windows even when
# silent, and without a display Wine has no graphics driver: they fail with
# "A call to an OS function failed". The null driver needs no X server. It
# is read when a wineserver starts, so the one that wrote it is let go first.
#   wine-null-display.sh COMMAND...
set -euo pipefail
shopt -s inherit_errexit
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
case ${1:-} in
-h | --help) usage; exit 0 ;;
-*) echo "wine-null-display.sh: unknown option $1 (--help for usage)" >&2; exit 2 ;;
'') echo "usage: wine-null-display.sh COMMAND..." >&2; exit 2 ;;
esac

wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
wineserver --wait
exec "$@"
