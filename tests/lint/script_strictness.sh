#!/usr/bin/env bash
# Each SCRIPT stops on an unhandled error: a bash script sets
# "set -euo pipefail" with "shopt -s inherit_errexit" on the next line, so
# a failure inside a command substitution stops it too. A file whose first
# line is "# shellcheck shell=" is sourced, and takes its caller's options.
# A script for a POSIX shell (sh, dash, busybox sh), which has neither
# inherit_errexit nor, in all of them, pipefail, sets "set -eu".
#   script_strictness.sh SCRIPT...
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 1 '' "$@"

# has_lines SCRIPT LINE...: the LINEs stand whole in SCRIPT, one after the other.
has_lines() {
    local script=$1 text
    shift
    local IFS=$'\n'
    text=$'\n'$(<"$script")$'\n'
    [[ $text == *$'\n'"$*"$'\n'* ]]
}
for script in "$@"; do
    first_line=$(head -n 1 "$script")
    case $first_line in
    '# shellcheck shell='*) continue ;;
    '#!'*bash*) check "$script: set -euo pipefail, then shopt -s inherit_errexit" \
        has_lines "$script" 'set -euo pipefail' 'shopt -s inherit_errexit' ;;
    '#!'*sh*) check "$script (a POSIX shell's): set -eu" has_lines "$script" 'set -eu' ;;
    *) check "$script: a shebang, or '# shellcheck shell=' for a sourced file (first line: $first_line)" false ;;
    esac
done
checks_done
