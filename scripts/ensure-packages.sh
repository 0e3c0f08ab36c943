#!/usr/bin/env bash
# Installs the named Debian packages that are missing (as root), or says
# exactly what to install. Names ending in :i386 enable that architecture.
# Where another apt or dpkg holds the package manager's lock, it waits for
# it, up to SECONDS (default 300), then says which process holds it.
#
#   ensure-packages.sh [--group NAME]... [--lock-timeout SECONDS] [PACKAGE]...
#
#   --group NAME             the packages of group NAME in scripts/packages.txt
#   --lock-timeout SECONDS   how long to wait for the lock
set -euo pipefail
shopt -s inherit_errexit
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
die() { echo "ensure-packages.sh: $*" >&2; exit 2; }
list=$(dirname "$0")/packages.txt
packages=()
lock_timeout=300
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --group)
        [ $# -ge 2 ] || die "--group needs a group's name (--help for usage)"
        group=$(sed -n "s/^$2: *//p" "$list")
        [ -n "$group" ] || die "no group '$2' in $list"
        read -ra members <<<"$group"
        packages+=("${members[@]}")
        shift 2 ;;
    --lock-timeout)
        [[ ${2:-} =~ ^[0-9]+$ ]] || die "--lock-timeout needs a number of seconds (--help for usage)"
        lock_timeout=$2
        shift 2 ;;
    -*) die "unknown option $1 (--help for usage)" ;;
    *) packages+=("$1"); shift ;;
    esac
done

missing=()
for package in ${packages[@]+"${packages[@]}"}; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || status="not known to dpkg"
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

user_id=$(id -u)
if [ "$user_id" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root:" >&2
    case " ${missing[*]}" in *:i386*) echo "  dpkg --add-architecture i386" >&2 ;; esac
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
fi

# apt_waiting ARGUMENT...: apt-get ARGUMENT..., again while another process
# holds a lock it needs, until lock_timeout has passed. apt-get update does
# not wait by itself (DPkg::Lock::Timeout covers dpkg's locks only).
said=$(mktemp)
trap 'rm -f "$said"' EXIT
deadline=$((SECONDS + lock_timeout))
apt_waiting() {
    local status told=false holder command_line
    while true; do
        status=0
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) \
            "$@" 2>"$said" >/dev/null || status=$?
        if [ "$status" -eq 0 ]; then
            cat "$said" >&2
            return 0
        fi
        grep -q 'Could not get lock' "$said" || { cat "$said" >&2; return "$status"; }
        holder=$(sed -n 's/.*held by process \([0-9]*\).*/\1/p' "$said" | head -n 1)
        if [ "$SECONDS" -ge "$deadline" ]; then
            cat "$said" >&2
            echo "ensure-packages.sh: gave up after ${lock_timeout} s: the package manager's lock is still held," >&2
            if [ -n "$holder" ] && ps -o pid=,args= -p "$holder" >&2; then
                echo "  by the process above; let it end, or end it, and run this again" >&2
            else
                echo "  by a process apt did not name" >&2
            fi
            return "$status"
        fi
        if [ "$told" = false ]; then
            command_line=$(ps -o args= -p "${holder:-0}") || command_line="ended since"
            echo "Waiting up to ${lock_timeout} s for the package manager's lock, held by process ${holder:-?}" \
                "($command_line)"
            told=true
        fi
        sleep 2
    done
}

if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
started=$SECONDS
# --error-on=any: a source that cannot be read fails the update, not only a warning.
apt_waiting update --error-on=any -qq || { echo "ensure-packages.sh: apt-get update failed (see above)" >&2; exit 1; }
apt_waiting install -y -qq "${missing[@]}" ||
    { echo "ensure-packages.sh: apt-get install failed (see above)" >&2; exit 1; }
echo "Installed ${#missing[@]} packages in $((SECONDS - started)) s"
