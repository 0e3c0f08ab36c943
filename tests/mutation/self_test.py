#!/usr/bin/env python3
"""The mutation runner's self-test: mutate.py run over fixture/fixture.cpp,
tested by fixture/check.cpp, must make exactly the mutants listed below,
each with its known outcome, report the one survivor with its diff, leave
the fixture untouched, refuse a copy that fails unmutated, and put the
source back when interrupted in the middle of a mutant."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MUTATE = os.path.join(HERE, "mutate.py")
FIXTURE = os.path.join(HERE, "fixture")

# (line, operator, the mutated line, outcome): every mutant of fixture.cpp.
# Its comments, string literals and preprocessor line make none.
EXPECTED = [
    (11, "relational", "if (value >= limit) {", "survived"),  # equivalent: value == limit gives limit either way
    (11, "relational", "if (value < limit) {", "killed"),
    (11, "condition-negated", "if (!(value > limit)) {", "killed"),
    (12, "statement-deleted", "", "killed"),
    (12, "return-value", "return 0;", "killed"),
    (12, "return-value", "return 1;", "killed"),
    (14, "statement-deleted", "", "did-not-compile"),  # -Werror: no return at the end
    (14, "return-value", "return 0;", "killed"),
    (14, "return-value", "return 1;", "killed"),
    (19, "relational", "return low < value && !(value > high);", "killed"),
    (19, "relational", "return low > value && !(value > high);", "killed"),
    (19, "logical", "return low <= value || !(value > high);", "killed"),
    (19, "negation-removed", "return low <= value && (value > high);", "killed"),
    (19, "relational", "return low <= value && !(value >= high);", "killed"),
    (19, "relational", "return low <= value && !(value < high);", "killed"),
    (19, "statement-deleted", "", "did-not-compile"),
    (19, "return-value", "return 0;", "killed"),
    (19, "return-value", "return 1;", "killed"),
    (26, "constant", "long long steps = 1;", "killed"),
    (26, "constant", "long long steps = (-1);", "killed"),
    (26, "statement-deleted", "", "did-not-compile"),
    (27, "equality", "for (; remaining == 0; --remaining) {", "killed"),
    (27, "constant", "for (; remaining != 1; --remaining) {", "killed"),
    (27, "constant", "for (; remaining != (-1); --remaining) {", "killed"),
    (27, "arithmetic", "for (; remaining != 0; ++remaining) {", "timed-out"),
    (28, "arithmetic", "--steps;", "killed"),
    (28, "statement-deleted", "", "killed"),
    (30, "statement-deleted", "", "did-not-compile"),
    (30, "return-value", "return 0;", "killed"),
    (30, "return-value", "return 1;", "killed"),
    (35, "statement-deleted", "", "did-not-compile"),
    (35, "return-value", "return 0;", "killed"),  # a null pointer: strcmp crashes
    (35, "return-value", "return 1;", "did-not-compile"),
]
SUMMARY = ("mutation: 33 mutants, 25 killed, 1 survived, 1 timed out, 6 did not compile; "
           "caught 26/27 (96%)")
SURVIVOR_REPORT = """survived: fixture.cpp:11 (relational, mutant 1)
--- a/fixture.cpp:11
+++ b/fixture.cpp:11
@@ -1 +1 @@
-    if (value > limit) {
+    if (value >= limit) {
"""
MUTANT_LINE = re.compile(r"mutant (\d+) +(\S+) +fixture\.cpp:(\d+) ([\w-]+): (.*)")

failures = []


def check(what, holds, detail=""):
    print(f"{'ok  ' if holds else 'FAIL'} {what}")
    if not holds:
        failures.append(what)
        if detail:
            print(f"     {detail}")


def mutate(compiler, *options, scratch=None):
    build = f"[ -e check.o ] || {compiler} -c check.cpp; {compiler} -O0 -Wall -Werror fixture.cpp check.o -o check"
    command = [sys.executable, MUTATE, "--tree", FIXTURE, "--build", build, *options, "fixture.cpp"]
    if scratch:
        command[2:2] = ["--scratch", scratch]
    return command


def fixture_contents():
    contents = {}
    for name in sorted(os.listdir(FIXTURE)):
        with open(os.path.join(FIXTURE, name), "rb") as stream:
            contents[name] = stream.read()
    return contents


def whole_run(compiler):
    # Long enough for a killed mutant's check on a loaded machine; the
    # endless one still outlives it.
    result = subprocess.run(mutate(compiler, "--test", "./check", "--timeout", "10"),
                            capture_output=True, text=True, check=False, timeout=300)
    found = []
    for line in result.stdout.splitlines():
        match = MUTANT_LINE.fullmatch(line)
        if match:
            found.append((int(match.group(3)), match.group(4), match.group(5).strip(), match.group(2)))
    check("every mutant made and judged as expected", found == EXPECTED,
          "unexpected: " + repr(sorted(set(found) - set(EXPECTED))) +
          " missing: " + repr(sorted(set(EXPECTED) - set(found))))
    check("the mutants are numbered in order",
          [int(m.group(1)) for m in map(MUTANT_LINE.fullmatch, result.stdout.splitlines()) if m]
          == list(range(1, len(EXPECTED) + 1)))
    check("the survivor is reported with its place and diff", SURVIVOR_REPORT in result.stdout, result.stdout[-600:])
    check("the summary line", result.stdout.rstrip().endswith(SUMMARY), result.stdout[-300:])
    check("exit status 1 with a survivor", result.returncode == 1, f"status {result.returncode}: {result.stderr}")


def failing_copy_refused(compiler):
    result = subprocess.run(mutate(compiler, "--test", "false"), capture_output=True, text=True, check=False,
                            timeout=120)
    check("a copy that fails unmutated is refused with exit status 2",
          result.returncode == 2 and "the unmutated copy failed" in result.stderr and "mutant 1 " not in result.stdout,
          f"status {result.returncode}: {result.stderr}")


# (what is asked, the options, what the refusal says): each refused with
# exit status 2 before any copy is made.
REFUSALS = [
    ("a file outside the tree", ["--test", "true", "../mutate.py"], "no such file"),
    ("a copy inside the tree it copies", ["--test", "true", "--scratch", os.path.join(FIXTURE, "copy"),
                                          "fixture.cpp"], "inside the tree"),
    ("mutants named by other than numbers", ["--test", "true", "--mutants", "1,x", "fixture.cpp"],
     "numbers separated by commas"),
    ("mutant numbers there are none of", ["--test", "true", "--mutants", "999", "fixture.cpp"], "no mutants"),
]


def refusals():
    for what, options, said in REFUSALS:
        command = [sys.executable, MUTATE, "--tree", FIXTURE, "--build", "touch built", *options]
        result = subprocess.run(command, capture_output=True, text=True, check=False, timeout=60)
        check(f"refuses {what}", result.returncode == 2 and said in result.stderr and "the copy is" not in result.stdout,
              f"status {result.returncode}: {result.stderr}")


def interrupted_mid_mutant(compiler, scratch):
    """Mutant 1 turns "value > limit" into "value >= limit"; the test
    command then signals it has started and sleeps, and is interrupted."""
    started = os.path.join(scratch, "started")
    copy = os.path.join(scratch, "copy")
    test = (f"if grep -q 'value > limit' fixture.cpp; then ./check; "
            f"else echo $$ > {started}.tmp && mv {started}.tmp {started} && exec sleep 300; fi")
    with subprocess.Popen(mutate(compiler, "--test", test, "--mutants", "1", scratch=copy),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as process:
        deadline = time.monotonic() + 120
        while not os.path.exists(started) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        check("the mutant's test started", os.path.exists(started))
        process.send_signal(signal.SIGINT)
        stdout, _ = process.communicate(timeout=60)
    check("an interrupted run exits with status 130", process.returncode == 130, f"status {process.returncode}")
    check("an interrupted run still prints its summary", "(interrupted)" in stdout, stdout[-300:])
    with open(os.path.join(FIXTURE, "fixture.cpp"), "rb") as original, \
            open(os.path.join(copy, "fixture.cpp"), "rb") as restored:
        check("the copy's source is put back when interrupted", original.read() == restored.read())
    if os.path.exists(started):
        with open(started, encoding="utf-8") as stream:
            test_process = int(stream.read())
        try:
            os.kill(test_process, 0)
            still_running = True
        except ProcessLookupError:
            still_running = False
        check("the interrupted test command is ended", not still_running)


def main():
    parser = argparse.ArgumentParser(prog="self_test.py", description=__doc__)
    parser.add_argument("--compiler", default="c++", help="the C++ compiler for the fixture (default: c++)")
    arguments = parser.parse_args()
    if shutil.which(arguments.compiler) is None:
        print(f"self_test.py: no compiler {arguments.compiler}", file=sys.stderr)
        return 2

    before = fixture_contents()
    scratch = tempfile.mkdtemp(prefix="mutation-self-test-")
    try:
        refusals()
        whole_run(arguments.compiler)
        failing_copy_refused(arguments.compiler)
        interrupted_mid_mutant(arguments.compiler, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    check("the fixture itself is never written", fixture_contents() == before)
    if failures:
        print(f"{len(failures)} failed: {', '.join(failures)}")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
