#!/usr/bin/env bash
# A Wine job's prefix is a copy of the fresh one scripts/wine-run.sh keeps
# for its kind: one job in a win32 prefix, with HOME an empty folder of the
# test's, checks inside that the prefix is of its kind, that the folders Wine
# links to the home folder link to this HOME, and that Wine starts in it; it
# then writes a file into drive C:. Afterwards the runner's folder keeps one
# fresh win32 prefix, and natively (in the VM this machine's files are
# read-only) without that file.
#   fresh_prefix.sh WORK
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 1 1 "$@"
work=$1
source_dir=$(dirname "$(dirname "$here")")
way=native
bash "$source_dir/scripts/wine-run.sh" --probe >/dev/null || way=vm
kept=${WINE_VM_DIR:-$source_dir/build/wine-vm}/prefixes/$way

rm -rf "$work"
mkdir -p "$work/home"
export HOME=$work/home

# Inside the job: one line per finding, read back here.
inside() {
    # shellcheck disable=SC2016 # expanded by the job's shell
    bash "$source_dir/scripts/wine-run.sh" --quiet --prefix "$work/prefix" win32 -- bash -c '
        grep -qx "#arch=win32" "$WINEPREFIX/system.reg" && echo "kind win32"
        links=$(find "$WINEPREFIX/drive_c/users" -type l | wc -l)
        find "$WINEPREFIX/drive_c/users" -type l ! -lname "$HOME" -printf "link %p -> %l\n" >"$WINEPREFIX/elsewhere"
        cat "$WINEPREFIX/elsewhere"
        elsewhere=$(wc -l <"$WINEPREFIX/elsewhere")
        echo "links $links elsewhere $elsewhere"
        wine cmd /c "echo started>C:\\job-wrote-this.txt" && tr -d "\r" <"$WINEPREFIX/drive_c/job-wrote-this.txt"
    ' >"$work/found" 2>"$work/stderr"
}
status=0
inside || status=$?
cat "$work/found"

check "the job ran (exit status $status; its standard error in $work/stderr)" test "$status" -eq 0
check "the prefix is a win32 one" grep -qx "kind win32" "$work/found"
check "its home-folder links, some, all link to the job's HOME" grep -qE "^links [1-9][0-9]* elsewhere 0$" "$work/found"
check "Wine started in it" grep -qx "started" "$work/found"

kept_win32() { compgen -G "$kept/win32-*" | grep -c .; }
count=$(kept_win32 || true)
check "one fresh win32 prefix is kept in $kept (found $count)" test "$count" = 1
# In the VM this machine's files are read-only anyway: natively only.
if [ "$way" = native ]; then
    written=$(find "$kept" -maxdepth 3 -name job-wrote-this.txt | head -n 1)
    check "what the job wrote stays out of the kept prefix (found: ${written:-nothing})" test -z "$written"
fi
checks_done
