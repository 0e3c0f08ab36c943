#!/usr/bin/env bash
# The example installers' options against the tools that are installed:
# configures SOURCE_DIR's Release-Europe preset in scratch trees, with a
# PATH that lacks some tools, and checks the configuration's outcome and
# summary, and that a turned-off example's tests report themselves skipped
# with the reason. "Installed" means found on PATH, for the build as here.
#   example_options_test.sh SOURCE_DIR
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/checks.sh
source "$here/../checks.sh"
arguments 1 1 "$@"
source_dir=$(cd "$1" && pwd)
shopt -s nullglob
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# path_without NAME...: a PATH of one folder holding every program of PATH
# but the NAMEs.
path_without() {
    local bin folder program name
    bin=$(mktemp -d "$scratch/bin.XXXX")
    IFS=: read -ra folders <<<"$PATH"
    for folder in "${folders[@]}"; do
        [ -d "$folder" ] || continue
        for program in "$folder"/*; do
            name=${program##*/}
            case " $* " in *" $name "*) continue ;; esac
            [ -e "$bin/$name" ] || ln -s "$program" "$bin/$name"
        done
    done
    echo "$bin"
}

# configure CASE HIDDEN OPTION...: configures a tree of its own with PATH
# lacking the programs in HIDDEN (blank-separated); the status in $status,
# the output in $scratch/CASE.log, the tree in $scratch/CASE.
configure() {
    local name=$1 hidden=$2 path
    shift 2
    # shellcheck disable=SC2086 # HIDDEN is a list of names
    path=$(path_without $hidden)
    status=0
    (cd "$source_dir" && PATH=$path timeout -k 10 300 cmake --preset Release-Europe -B "$scratch/$name" "$@") \
        >"$scratch/$name.log" 2>&1 || status=$?
    echo "    configured $name (without: ${hidden:-nothing}; $*): exit status $status"
}
said() { grep -qE -- "$2" "$scratch/$1.log" || { echo "    not said: $2"; sed 's/^/    | /' "$scratch/$1.log" | tail -n 25; return 1; }; }
# skipped_with CASE TEST REASON: TEST of CASE's tree reports itself skipped, with REASON.
skipped_with() {
    local result
    result=$(cd "$scratch/$1" && ctest -R "^$2\$" -V 2>&1) || true
    if ! grep -q "$3" <<<"$result" || ! grep -qE "Test +#[0-9]+: $2 \.+\*+Skipped" <<<"$result"; then
        printf '    | %s\n' "$result"
        return 1
    fi
}

# The cases: the programs PATH lacks, the options given, and the outcome.
configure auto_missing "makensis wixl wine"
check "tools missing, left AUTO: the configuration goes on" test "$status" -eq 0
check "tools missing, left AUTO: NSIS off, saying why" said auto_missing \
    "NSIS example +OFF +BUILD_NSIS_EXAMPLE: makensis is not installed \(Debian: nsis\)"
check "tools missing, left AUTO: Inno Setup off, saying why" said auto_missing \
    "Inno Setup example +OFF +BUILD_INNO_EXAMPLE: wine is not installed"
check "tools missing, left AUTO: MSI off, saying why" said auto_missing \
    "MSI example +OFF +BUILD_MSI_EXAMPLE: wixl is not installed \(Debian: wixl\)"
check "tools missing, left AUTO: the MSI package's checks skip with the reason" \
    skipped_with auto_missing msi_package_checks "wixl is not installed"
check "tools missing, left AUTO: the NSIS uninstaller's suite skips with the reason" \
    skipped_with auto_missing wine_win32_nsis_uninstaller "makensis is not installed"

configure given_on "makensis" -DBUILD_NSIS_EXAMPLE=ON -DBUILD_TESTING=OFF
check "makensis missing, NSIS given ON: the configuration stops" test "$status" -ne 0
check "makensis missing, NSIS given ON: it says why" said given_on "BUILD_NSIS_EXAMPLE is ON, but makensis is not installed"
check "makensis missing, NSIS given ON: it names the package" said given_on "Debian package nsis"

configure present_or_off "" -DBUILD_MSI_EXAMPLE=OFF -DBUILD_TESTING=OFF
check "tools there, NSIS left AUTO, MSI given OFF: the configuration goes on" test "$status" -eq 0
check "tools there, NSIS left AUTO: NSIS on" said present_or_off "NSIS example +ON +BUILD_NSIS_EXAMPLE, with /"
check "tools there, MSI given OFF: MSI off, as given" said present_or_off "MSI example +OFF +BUILD_MSI_EXAMPLE *$"

configure not_a_value "" -DBUILD_MSI_EXAMPLE=maybe -DBUILD_TESTING=OFF
check "MSI given 'maybe': the configuration stops" test "$status" -ne 0
check "MSI given 'maybe': it says the values" said not_a_value "BUILD_MSI_EXAMPLE is 'maybe': it must be ON, OFF or AUTO"
checks_done
