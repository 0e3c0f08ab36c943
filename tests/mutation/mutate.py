#!/usr/bin/env python3
"""Mutation runner for C++ sources: finds what the tests do not notice.

For each FILE (a path inside TREE) it makes mutants line by line, the
comments, string literals and preprocessor lines left alone: relational and
equality operators swapped, && and || swapped, + and - (and ++, --, +=, -=)
swapped, integer constants replaced by 0, 1 and -1, true and false swapped,
a statement line deleted, an if or while condition negated, a return given
another value, a ! removed. It copies TREE (without build/, .git and
node_modules) to a scratch folder, checks that the unmutated copy builds and
passes, then for each mutant writes it into the copy, runs the BUILD command
and the TEST command there (in their own process group, each with a time
limit), and puts the original line back, whatever happens, Ctrl-C included.
The tree itself is only read.

Each mutant ends as one of:
  killed           the build succeeded and the test command failed
  survived         the test command passed: a blind spot, or an equivalent mutant
  timed-out        the build or test command ran past its time limit (counted as caught)
  did-not-compile  the build command failed

Exit status: 0 no mutant survived, 1 some did, 2 the run could not be made
(usage, or the unmutated copy does not build or pass), 130 interrupted.
"""

import argparse
import difflib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Tokens, operators longest first, so that "<=" is never read as "<".
TOKEN = re.compile(
    r"<=>|<<=|>>=|->\*?|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||\+=|-=|::|[<>!+\-]"
    r"|[A-Za-z_]\w*|0[xX][0-9A-Fa-f']+[uUlL]*|\d[\d']*(?:\.\d*)?(?:[eE][+-]?\d+)?[uUlLfF]*")
INTEGER = re.compile(r"(0[xX][0-9A-Fa-f']+|\d[\d']*)[uUlL]*")

OPERATOR_SWAPS = {
    "<": ("relational", ["<=", ">"]),
    "<=": ("relational", ["<", ">"]),
    ">": ("relational", [">=", "<"]),
    ">=": ("relational", [">", "<"]),
    "==": ("equality", ["!="]),
    "!=": ("equality", ["=="]),
    "&&": ("logical", ["||"]),
    "||": ("logical", ["&&"]),
    "+": ("arithmetic", ["-"]),
    "-": ("arithmetic", ["+"]),
    "+=": ("arithmetic", ["-="]),
    "-=": ("arithmetic", ["+="]),
    "++": ("arithmetic", ["--"]),
    "--": ("arithmetic", ["++"]),
    "true": ("boolean", ["false"]),
    "false": ("boolean", ["true"]),
    "!": ("negation-removed", [""]),
}
CONSTANTS = ["0", "1", "(-1)"]
RETURN_VALUES = ["0", "1"]
OUTCOMES = ["killed", "survived", "timed-out", "did-not-compile"]


CODE, LITERAL, COMMENT = "code", "literal", "comment"


def code_masks(lines):
    """For each line, what each character is: CODE, in a LITERAL (a string
    or a character, quotes included) or a COMMENT (preprocessor lines
    included)."""
    masks = []
    in_block_comment = False
    continues_directive = False
    for line in lines:
        mask = [COMMENT] * len(line)
        if continues_directive or (not in_block_comment and line.lstrip().startswith("#")):
            continues_directive = line.rstrip("\n").endswith("\\")
            masks.append(mask)
            continue
        index = 0
        while index < len(line):
            if in_block_comment:
                end = line.find("*/", index)
                if end < 0:
                    break
                in_block_comment = False
                index = end + 2
            elif line.startswith("//", index):
                break
            elif line.startswith("/*", index):
                in_block_comment = True
                index += 2
            elif line[index] in "\"'":
                quote = line[index]
                start = index
                index += 1
                while index < len(line) and line[index] != quote:
                    index += 2 if line[index] == "\\" else 1
                index += 1
                mask[start:index] = [LITERAL] * (min(index, len(line)) - start)
            else:
                mask[index] = CODE
                index += 1
        masks.append(mask)
    return masks


def opens_template(code, position):
    """Whether the < at position opens template arguments (vector<string>):
    swapping it, or the > closing it, only makes mutants that cannot compile."""
    if not re.search(r"[A-Za-z_]\w*\s*$", code[:position]):
        return False
    closing = re.match(r"[^;(){}]*?>", code[position + 1:])
    return bool(closing) and "&&" not in closing.group() and "||" not in closing.group()


def is_template_bracket(code, token):
    if token.group() == "<":
        return opens_template(code, token.start())
    opening = code.rfind("<", 0, token.start())
    return opening >= 0 and opens_template(code, opening)


def matching_parenthesis(text, opening):
    depth = 0
    for index in range(opening, len(text)):
        if text[index] == "(":
            depth += 1
        elif text[index] == ")":
            depth -= 1
            if depth == 0:
                return index
    return -1


def line_mutants(line, mask):
    """(operator, mutated line) pairs for one line, each mutated line once."""
    if CODE not in mask:
        return []
    # Comments blanked and literals made opaque: patterns see code alone,
    # at the line's own positions.
    opaque = {CODE: None, LITERAL: "\x01", COMMENT: " "}
    code = "".join(opaque[kind] or char for char, kind in zip(line, mask))
    found = []

    def replace(operator, start, end, replacement):
        found.append((operator, line[:start] + replacement + line[end:]))

    for token in TOKEN.finditer(code):
        text = token.group()
        if text in OPERATOR_SWAPS:
            if text in "<>" and is_template_bracket(code, token):
                continue
            if text == "-" and re.match(r"\s*\d", code[token.end():]) and \
                    re.search(r"(?:[=(,\[{]|\breturn)\s*$", code[:token.start()]):
                continue  # the sign of a negative constant, which the constants cover
            operator, replacements = OPERATOR_SWAPS[text]
            for replacement in replacements:
                replace(operator, token.start(), token.end(), replacement)
        elif INTEGER.fullmatch(text):
            value = int(re.sub(r"[uUlL']", "", text), 0)
            for constant in CONSTANTS:
                if value != int(constant.strip("()")):
                    replace("constant", token.start(), token.end(), constant)

    statement = code.strip()
    if statement.endswith(";") and statement != ";" and not statement.startswith(("for", "}")):
        indent = line[:len(line) - len(line.lstrip())]
        found.append(("statement-deleted", indent + ("\n" if line.endswith("\n") else "")))

    for condition in re.finditer(r"\b(?:if|while)\s*\(", code):
        opening = condition.end() - 1
        closing = matching_parenthesis(code, opening)
        if closing > opening:
            replace("condition-negated", opening + 1, closing, "!(" + line[opening + 1:closing] + ")")

    returned = re.search(r"\breturn\s+([^;]+?)\s*;", code)
    if returned:
        for value in RETURN_VALUES:
            if returned.group(1) != value:
                replace("return-value", returned.start(1), returned.end(1), value)

    seen = set()
    unique = []
    for operator, mutated in found:
        if mutated != line and mutated not in seen:
            seen.add(mutated)
            unique.append((operator, mutated))
    return unique


def file_mutants(path, relative_path):
    with open(path, encoding="utf-8", newline="") as source:
        lines = source.readlines()
    mutants = []
    for number, (line, mask) in enumerate(zip(lines, code_masks(lines)), start=1):
        for operator, mutated in line_mutants(line, mask):
            mutants.append({"file": relative_path, "line": number, "operator": operator,
                            "original": line, "mutated": mutated})
    return mutants


def diff_of(mutant):
    def ended(text):
        return text if text.endswith("\n") else text + "\n"
    place = f"{mutant['file']}:{mutant['line']}"
    return "".join(difflib.unified_diff([ended(mutant["original"])], [ended(mutant["mutated"])],
                                        f"a/{place}", f"b/{place}", n=0))


def copy_tree(tree, scratch):
    """Brings scratch up to date with tree, writing only the files that
    differ, so that a build tree kept in scratch rebuilds only what changed."""
    for folder, subfolders, files in os.walk(tree):
        relative_folder = os.path.relpath(folder, tree)
        subfolders[:] = [name for name in subfolders if name not in (".git", "node_modules")
                         and not (relative_folder == "." and name == "build")]
        os.makedirs(os.path.join(scratch, relative_folder), exist_ok=True)
        for name in files:
            source = os.path.join(folder, name)
            target = os.path.join(scratch, relative_folder, name)
            if os.path.islink(source) or not os.path.isfile(source):
                continue
            with open(source, "rb") as stream:
                content = stream.read()
            if os.path.isfile(target):
                with open(target, "rb") as stream:
                    if stream.read() == content:
                        continue
            with open(target, "wb") as stream:
                stream.write(content)
            shutil.copymode(source, target)


def write_lines(path, lines):
    """Writes the file with a modification time later than its last one, so
    that make sees every change, however quick the succession."""
    previous = os.stat(path).st_mtime_ns
    with open(path, "w", encoding="utf-8", newline="") as stream:
        stream.writelines(lines)
    later = max(time.time_ns(), previous + 10_000_000)
    os.utime(path, ns=(later, later))


def run(command, folder, log_path, time_limit):
    """Runs command with sh in folder, its output appended to log_path;
    returns "passed", "failed" or "timed-out". On a time-out or an
    interruption its whole process group is killed."""
    with open(log_path, "ab") as log:
        log.write(f"$ {command}\n".encode())
        log.flush()
        process = subprocess.Popen(["sh", "-c", command], cwd=folder, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            status = process.wait(timeout=time_limit)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            return "timed-out"
        except BaseException:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise
    return "passed" if status == 0 else "failed"


def outcome_of(mutant, scratch, arguments, log_path, test_limit):
    path = os.path.join(scratch, mutant["file"])
    with open(path, encoding="utf-8", newline="") as stream:
        original = stream.readlines()
    mutated = list(original)
    mutated[mutant["line"] - 1] = mutant["mutated"]
    try:
        write_lines(path, mutated)
        built = run(arguments.build, scratch, log_path, arguments.build_timeout)
        if built != "passed":
            return "did-not-compile" if built == "failed" else "timed-out"
        tested = run(arguments.test, scratch, log_path, test_limit)
        return {"passed": "survived", "failed": "killed", "timed-out": "timed-out"}[tested]
    finally:
        # Put back even when interrupted, and not interrupted while doing it.
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM})
        try:
            write_lines(path, original)
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT, signal.SIGTERM})


def summary_line(counts, total):
    judged = counts["killed"] + counts["survived"] + counts["timed-out"]
    caught = counts["killed"] + counts["timed-out"]
    score = f"{caught}/{judged} ({100 * caught // judged}%)" if judged else "none judged"
    return (f"mutation: {total} mutants, {counts['killed']} killed, {counts['survived']} survived, "
            f"{counts['timed-out']} timed out, {counts['did-not-compile']} did not compile; caught {score}")


def parse_arguments():
    parser = argparse.ArgumentParser(
        prog="mutate.py", usage="%(prog)s --build CMD --test CMD [options] FILE...",
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+", metavar="FILE", help="a C++ source to mutate, relative to TREE")
    parser.add_argument("--build", required=True, metavar="CMD", help="sh command that builds, run in the copy")
    parser.add_argument("--test", required=True, metavar="CMD", help="sh command that tests, run in the copy")
    parser.add_argument("--tree", default=".", help="the source tree (default: the working folder)")
    parser.add_argument("--scratch", metavar="DIR",
                        help="the copy's folder, kept and reused, build tree and all (default: a temporary one)")
    parser.add_argument("--timeout", type=float, metavar="S",
                        help="the test command's limit (default: 3 times the unmutated run's, plus 10 s)")
    parser.add_argument("--build-timeout", type=float, default=900, metavar="S",
                        help="the build command's limit (default: 900)")
    parser.add_argument("--mutants", metavar="N,...", help="run only these mutants, by their numbers in --list")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    return parser.parse_args()


def interrupted(signal_number, _frame):
    raise KeyboardInterrupt(f"signal {signal_number}")


def run_mutants(mutants, arguments, scratch):
    """Runs the unmutated copy, then each mutant; returns the exit status."""
    log_path = os.path.join(scratch, "mutation.log")
    with open(log_path, "w", encoding="utf-8"):
        pass
    print(f"mutate.py: {len(mutants)} mutants; the copy is {scratch}, the commands' output {log_path}",
          flush=True)
    started = time.monotonic()
    for command, limit in ((arguments.build, arguments.build_timeout), (arguments.test, arguments.timeout)):
        command_started = time.monotonic()
        outcome = run(command, scratch, log_path, limit)
        if outcome != "passed":
            print(f"mutate.py: the unmutated copy {outcome}: {command}", file=sys.stderr)
            with open(log_path, encoding="utf-8", errors="replace") as log:
                sys.stderr.writelines(log.readlines()[-30:])
            return 2
    test_limit = arguments.timeout or 3 * (time.monotonic() - command_started) + 10
    print(f"mutate.py: the unmutated copy builds and passes ({time.monotonic() - started:.1f} s); "
          f"the test's time limit is {test_limit:.0f} s", flush=True)

    counts = dict.fromkeys(OUTCOMES, 0)
    survivors = []
    try:
        for mutant in mutants:
            outcome = outcome_of(mutant, scratch, arguments, log_path, test_limit)
            counts[outcome] += 1
            print(f"mutant {mutant['number']:<4} {outcome:15} {mutant['file']}:{mutant['line']} "
                  f"{mutant['operator']}: {mutant['mutated'].strip()}", flush=True)
            if outcome == "survived":
                survivors.append(mutant)
    except KeyboardInterrupt:
        print("mutate.py: interrupted; the copy's sources are as they were", file=sys.stderr)
        print(summary_line(counts, len(mutants)) + " (interrupted)")
        return 130
    for mutant in survivors:
        print(f"\nsurvived: {mutant['file']}:{mutant['line']} ({mutant['operator']}, mutant {mutant['number']})")
        print(diff_of(mutant), end="")
    print()
    print(summary_line(counts, len(mutants)))
    return 1 if survivors else 0


def main():
    arguments = parse_arguments()
    tree = os.path.realpath(arguments.tree)
    if arguments.scratch:
        scratch = os.path.realpath(arguments.scratch)
        if os.path.commonpath([tree, scratch]) == tree and \
                os.path.commonpath([os.path.join(tree, "build"), scratch]) != os.path.join(tree, "build"):
            print(f"mutate.py: the copy would be inside the tree it copies; put it under {tree}/build or "
                  "outside the tree", file=sys.stderr)
            return 2
    mutants = []
    for name in arguments.files:
        path = os.path.realpath(os.path.join(tree, name))
        if not os.path.isfile(path) or os.path.commonpath([tree, path]) != tree:
            print(f"mutate.py: {name}: no such file in {tree}", file=sys.stderr)
            return 2
        mutants.extend(file_mutants(path, os.path.relpath(path, tree)))
    for number, mutant in enumerate(mutants, start=1):
        mutant["number"] = number

    if arguments.list:
        for mutant in mutants:
            print(f"{mutant['number']:4} {mutant['file']}:{mutant['line']} {mutant['operator']}: "
                  f"{mutant['mutated'].strip()}")
        return 0
    if arguments.mutants:
        if not re.fullmatch(r"\d+(,\d+)*", arguments.mutants):
            print(f"mutate.py: --mutants takes numbers separated by commas, not {arguments.mutants}",
                  file=sys.stderr)
            return 2
        chosen = {int(number) for number in arguments.mutants.split(",")}
        mutants = [mutant for mutant in mutants if mutant["number"] in chosen]
    if not mutants:
        print("mutate.py: no mutants to run", file=sys.stderr)
        return 2

    signal.signal(signal.SIGTERM, interrupted)
    temporary = None if arguments.scratch else tempfile.mkdtemp(prefix="mutation-")
    scratch = os.path.abspath(arguments.scratch or temporary)
    try:
        copy_tree(tree, scratch)
        return run_mutants(mutants, arguments, scratch)
    except KeyboardInterrupt:
        print("mutate.py: interrupted", file=sys.stderr)
        return 130
    finally:
        if temporary:
            shutil.rmtree(temporary, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
