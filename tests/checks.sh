# shellcheck shell=bash
# What the test scripts share: check DESCRIPTION COMMAND... runs one check
# and writes its verdict on one line; passes and failures count them, and
# checks_done says the count and fails unless all passed.
passes=0
failures=0
check() {
    local description=$1
    shift
    if "$@"; then
        echo "ok   $description"
        passes=$((passes + 1))
    else
        echo "FAIL $description"
        failures=$((failures + 1))
    fi
}
checks_done() {
    echo "$passes passed, $failures failed"
    [ "$failures" -eq 0 ]
}
