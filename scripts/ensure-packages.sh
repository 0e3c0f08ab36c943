#!/usr/bin/env bash
# Installs the named Debian packages that are missing (as root), or says
# exactly what to install. Names ending in :i386 enable that architecture.
#
#   ensure-packages.sh PACKAGE...
set -euo pipefail
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
for package in "$@"; do
    case $package in
    -h | --help) usage; exit 0 ;;
    -*) echo "ensure-packages.sh: unknown option $package (--help for usage)" >&2; exit 2 ;;
    esac
done

missing=()
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$EUID" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root:" >&2
    printf '%s\n' "${missing[*]}" | grep -q ':i386' && echo "  dpkg --add-architecture i386" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
fi

if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
