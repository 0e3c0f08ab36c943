#!/usr/bin/env bash
# scripts/ensure-packages.sh and the package manager's lock, for real: a
# process holds apt's and dpkg's locks while the script asks for a package
# that is not installed (and exists nowhere, so nothing is installed).
#   - held for 15 s: the script says who holds the lock, waits, and
#     then goes on: apt-get update runs and apt reports the unknown package;
#   - held longer than --lock-timeout: it gives up in time and names the
#     holding process and its command line.
# apt takes POSIX record locks (fcntl), which flock(1) does not contend
# with, so the holder takes them with Python's fcntl.lockf. Needs root and
# the Debian mirrors (apt-get update runs); skipped (77) when not root.
#   package_lock_test.sh
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 0 0 "$@"
user_id=$(id -u)
if [ "$user_id" -ne 0 ]; then
    echo "not root: apt's locks cannot be taken: skipped"
    exit 77
fi
ensure=$here/../../scripts/ensure-packages.sh
scratch=$(mktemp -d)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null || true; rm -rf "$scratch"' EXIT
missing=no-such-package-for-the-lock-test

# hold_locks SECONDS: a background process holds both locks for SECONDS;
# returns once it holds them.
cat >"$scratch/package-lock-holder.py" <<'PYTHON'
import fcntl, sys, time
locks = [open(path, "a") for path in ("/var/lib/apt/lists/lock", "/var/lib/dpkg/lock-frontend")]
for lock in locks:
    fcntl.lockf(lock, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(float(sys.argv[1]))
PYTHON
hold_locks() {
    python3 "$scratch/package-lock-holder.py" "$1" "$scratch/held" &
    holder=$!
    local waited=0
    until [ -e "$scratch/held" ]; do
        [ "$waited" -lt 300 ] || { echo "the holder did not take the locks in 30 s"; return 1; }
        sleep 0.1
        waited=$((waited + 1))
    done
}
release_locks() {
    kill "$holder" 2>/dev/null || true
    wait "$holder" || true
    holder=
    rm -f "$scratch/held"
}

# run_ensure LOCK_TIMEOUT: runs the script, its status in $status, its
# output in out and err, its duration in $took.
run_ensure() {
    local started=$SECONDS
    status=0
    timeout -k 10 240 bash "$ensure" --lock-timeout "$1" "$missing" >"$scratch/out" 2>"$scratch/err" || status=$?
    took=$((SECONDS - started))
    echo "    exit status $status after $took s; it said:"
    sed 's/^/    | /' "$scratch/out" "$scratch/err"
}
said() { grep -q -- "$1" "$scratch/$2"; }
not_said() { ! grep -q -- "$1" "$scratch/$2"; }

# The cases: how long the locks are held, the script's --lock-timeout, and
# what it must do.
hold_locks 15
holding=$holder
run_ensure 120
release_locks
check "held 15 s: it says it waits, naming the holder" said "Waiting up to 120 s .*held by process $holding " out
check "held 15 s: it waits until the lock is free (took $took s)" test "$took" -ge 14
check "held 15 s: it then goes on: apt reports the unknown package" said "Unable to locate package $missing" err
check "held 15 s: it does not give up" not_said "gave up" err
check "held 15 s: it fails, the package being unknown" test "$status" -eq 1

hold_locks 120
run_ensure 4
holding=$holder
release_locks
check "held past --lock-timeout 4: it gives up in time (took $took s)" test "$took" -ge 4 -a "$took" -le 60
check "held past --lock-timeout 4: it says it gave up" said "gave up after 4 s" err
check "held past --lock-timeout 4: it names the holder's process id" said "^ *$holding .*package-lock-holder" err
check "held past --lock-timeout 4: apt never ran past the lock" not_said "Unable to locate" err
check "held past --lock-timeout 4: it fails" test "$status" -eq 1
checks_done
