#!/usr/bin/env bash
# One Wine job, run by scripts/wine-run.sh here or inside its VM:
#   wine-job.sh [--prefix DIR win32|win64 [--from FRESH]] [--cpu N] -- COMMAND...
#   wine-job.sh --make-prefix ARCHIVE win32|win64
# With --prefix, COMMAND runs in a throwaway prefix of that kind, created
# first and removed afterwards, with a TMPDIR of its own removed with it.
# --from FRESH makes it a copy of FRESH, a prefix of that kind that
# --make-prefix made, instead of booting a new one (wine-run.sh keeps one of
# each kind); the links Wine made to the maker's home folder (Desktop,
# Documents...) then point at this job's HOME. --make-prefix boots a fresh
# prefix of that kind (no Mono, Gecko or menu entries, its home folder an
# empty one of its own) and, every process ended, writes it into ARCHIVE as a
# tar archive: one file crosses the VM's share far faster than thousands.
# With --cpu, COMMAND and the wineserver it starts are pinned to that core,
# where the machine has it. The exit status is COMMAND's. Options after --
# are COMMAND's own.
set -euo pipefail
shopt -s inherit_errexit

job_script=${BASH_SOURCE[0]}
job_usage() { sed -n '2,/^set -euo/p' "$job_script" | sed '$d; s/^# \{0,1\}//'; }
job_usage_error() {
    echo "wine-job.sh: $*" >&2
    echo "usage: wine-job.sh [--prefix DIR win32|win64 [--from FRESH]] [--cpu N] -- COMMAND... (--help for more)" >&2
    exit 2
}

# Reads the options into prefix, arch, from, archive and cpu, and the
# command after -- into job_command. -h or --help prints the usage and
# exits 0; anything it does not know exits 2. scripts/wine-run.sh reads its
# job options with it too, before it starts anything.
parse_job_options() {
    prefix='' arch='' cpu='' from='' archive=''
    while [ $# -gt 0 ]; do
        case $1 in
        -h | --help) job_usage; exit 0 ;;
        --prefix)
            [ $# -ge 3 ] || job_usage_error "--prefix needs a folder and win32 or win64"
            prefix=$2 arch=$3
            shift 3
            ;;
        --make-prefix)
            [ $# -ge 3 ] || job_usage_error "--make-prefix needs a file and win32 or win64"
            archive=$2 arch=$3
            shift 3
            ;;
        --from)
            [ $# -ge 2 ] || job_usage_error "--from needs a fresh prefix"
            from=$2
            shift 2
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
    if [ -n "$archive" ]; then
        if [ $# -gt 0 ] || [ -n "$prefix$from$cpu" ]; then job_usage_error "--make-prefix takes no other option or command"; fi
    else
        [ $# -gt 0 ] || job_usage_error "no command"
    fi
    [ -z "$from" ] || [ -n "$prefix" ] || job_usage_error "--from needs --prefix"
    case $prefix$archive:$arch in :*) ;; *:win32 | *:win64) ;; *) job_usage_error "the prefix kind must be win32 or win64, not '$arch'" ;; esac
    job_command=("$@")
}

# Sourced (by wine-run.sh), it only defines the parser.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

parse_job_options "$@"

export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Boots a new prefix in $WINEPREFIX and waits until it is saved.
boot_prefix() {
    local boot_log
    if ! boot_log=$({ wineboot --init && wineserver --wait; } 2>&1); then
        printf '%s\n' "$boot_log" >&2
        echo "wine-job.sh: cannot create the $arch prefix in $WINEPREFIX" >&2
        exit 1
    fi
}

# Copies the fresh prefix $from into $WINEPREFIX, owned by whoever runs the
# job, with its links to the maker's home folder turned to $HOME.
copy_prefix() {
    [ -f "$from/system.reg" ] || { echo "wine-job.sh: $from is no prefix" >&2; exit 1; }
    cp -a --no-preserve=ownership "$from" "$WINEPREFIX" ||
        { echo "wine-job.sh: cannot copy the fresh $arch prefix $from to $WINEPREFIX" >&2; exit 1; }
    find "$WINEPREFIX/drive_c/users" -type l -exec ln -sfn "$HOME" {} \; ||
        { echo "wine-job.sh: cannot link the copy's home folders to $HOME" >&2; exit 1; }
}

if [ -n "$archive" ]; then
    made_in=$(mktemp -d "${TMPDIR:-/tmp}/wine-fresh.XXXXXX")
    trap 'rm -rf "$made_in"' EXIT
    export WINEPREFIX=$made_in/prefix WINEARCH=$arch TMPDIR=$made_in/tmp HOME=$made_in/home
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
    mkdir "$TMPDIR" "$HOME"
    boot_prefix
    tar -C "$WINEPREFIX" -cf "$archive" . || { echo "wine-job.sh: cannot write the fresh prefix into $archive" >&2; exit 1; }
    exit 0
fi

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
    if [ -n "$from" ]; then copy_prefix; else boot_prefix; fi
fi

pin=()
if [ -n "$cpu" ] && taskset -c "$cpu" true 2>/dev/null; then
    pin=(taskset -c "$cpu")
fi
"${pin[@]}" "${job_command[@]}"
