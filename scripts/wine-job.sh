#!/usr/bin/env bash
# One Wine job, run by scripts/wine-run.sh here or inside its VM:
#   wine-job.sh [--prefix DIR win32|win64] [--cpu N] -- COMMAND...
# With --prefix, COMMAND runs in a throwaway prefix of that kind, created
# first and removed afterwards, with a TMPDIR of its own removed with it.
# With --cpu, COMMAND and the wineserver it starts are pinned to that core,
# where the machine has it. The exit status is COMMAND's. Options after --
# are COMMAND's own.
set -euo pipefail
shopt -s inherit_errexit

job_script=${BASH_SOURCE[0]}
job_usage() { sed -n '2,/^set -euo/p' "$job_script" | sed '$d; s/^# \{0,1\}//'; }
job_usage_error() {
    echo "wine-job.sh: $*" >&2
    echo "usage: wine-job.sh [--prefix DIR win32|win64] [--cpu N] -- COMMAND... (--help for more)" >&2
    exit 2
}

# Reads the options into prefix, arch and cpu, and the command after -- into
# job_command. -h or --help prints the usage and exits 0; anything it does
# not know exits 2. scripts/wine-run.sh reads its job options with it too,
# before it starts anything.
parse_job_options() {
    prefix='' arch='' cpu=''
    while [ $# -gt 0 ]; do
        case $1 in
        -h | --help) job_usage; exit 0 ;;
        --prefix)
            [ $# -ge 3 ] || job_usage_error "--prefix needs a folder and win32 or win64"
            prefix=$2 arch=$3
            shift 3
            ;;
        --cpu)
            [ $# -ge 2 ] || job_usage_error "--cpu needs a core number"
            cpu=$2
            shift 2
            ;;
        --) shift; break ;;
        *) job_usage_error "unknown option $1" ;;
        esac
    done
    [ $# -gt 0 ] || job_usage_error "no command"
    case $prefix:$arch in :*) ;; *:win32 | *:win64) ;; *) job_usage_error "the prefix kind must be win32 or win64, not '$arch'" ;; esac
    job_command=("$@")
}

# Sourced (by wine-run.sh), it only defines the parser.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

parse_job_options "$@"

export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

if [ -n "$prefix" ]; then
    export WINEPREFIX=$prefix WINEARCH=$arch
    # Wine keeps its server's socket folder under TMPDIR and leaves it there
    # when the server ends: a private TMPDIR for the job takes it away too.
    wine_tmp=$(mktemp -d "${TMPDIR:-/tmp}/wine-job.XXXXXX")
    export TMPDIR=$wine_tmp
    cleanup() { wineserver --kill 2>/dev/null || true; rm -rf "$WINEPREFIX" "$wine_tmp"; }
    trap cleanup EXIT
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    if ! boot_log=$({ wineboot --init && wineserver --wait; } 2>&1); then
        printf '%s\n' "$boot_log" >&2
        echo "wine-job.sh: cannot create the $arch prefix in $WINEPREFIX" >&2
        exit 1
    fi
fi

pin=()
if [ -n "$cpu" ] && taskset -c "$cpu" true 2>/dev/null; then
    pin=(taskset -c "$cpu")
fi
"${pin[@]}" "${job_command[@]}"
