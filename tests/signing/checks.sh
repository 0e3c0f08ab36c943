# shellcheck shell=bash
# What the signing test scripts share: check DESCRIPTION COMMAND... runs one
# check and writes its verdict on one line; failures counts the failed ones.
failures=0
check() {
    local description=$1
    shift
    if "$@"; then
        echo "ok   $description"
    else
        echo "FAIL $description"
        failures=$((failures + 1))
    fi
}
