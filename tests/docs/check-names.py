#!/usr/bin/env python3
"""Checks that what the documents name in backticks exists.

    check-names.py SOURCE_DIR [--ctest-tree DIR]... [--others-in PRESET] [DOC.md]...

In every inline code span and every fenced shell block of the documents
(default: every tracked *.md file), it checks:
  - a repository path (`tests/checks.sh`, `integration/msi/`, or a file name
    beside the document) exists, from the document's folder or the root, or
    names a file the build makes (its folder exists, the CMake files name
    it); paths under build/ must start with a preset's or a script's folder;
  - a ctest name (a word of the families ctest lists, `wine_win32_registry`,
    or a pattern such as `signing_release_*`) is listed by some tree, and so
    is at least one match of each `ctest -R REGEX`;
  - each `--preset NAME` is a preset of CMakePresets.json;
  - a label, after `-L` or `-LE` (each alternative of a `a|b` regex) or in
    the first column of a table headed "label", selects a test in some tree;
  - each `--option` on a command line that runs a script of the repository
    appears in that script;
  - each `-DNAME=` given to cmake is a variable the CMake files mention;
  - an installer guide, integration/<system>/README.md, which the package
    ships with its folder, links to nothing outside that folder;
  - a count that introduces a list or a table ("these seven signatures:",
    "the 3 cases:", at the end of the paragraph just before it) is the
    number of its items or rows.
ctest names and labels are those `ctest -N` and `ctest --print-labels` list
in each --ctest-tree given. With --others-in PRESET, the trees given are one
side only: a word shaped like a test name whose family they lack, a
`ctest --preset PRESET -R REGEX`, and a label no test of theirs carries, are
left to PRESET's run of this check, and listed as such.
Placeholders are written in angle brackets (`integration/<system>/`) and
are not checked. Exits 1 and names each miss with its file and line.
"""
import fnmatch
import json
import re
import subprocess
import sys
from pathlib import Path

USAGE = __doc__.split("\n\n")[1]

PATH_EXTENSIONS = ("md", "sh", "py", "cpp", "h", "in", "json", "cmake", "nsi", "iss", "wxs", "reg",
                   "txt", "rc", "jsonc", "mjs", "manifest")
PATH_TOKEN = re.compile(r"^\.?[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*/?$")
SHELL_FENCES = ("sh", "bash", "console", "shell")
NUMBER_WORDS = {"two": 2, "three": 3, "four": 4, "five": 5, "six": 6, "seven": 7, "eight": 8, "nine": 9,
                "ten": 10, "eleven": 11, "twelve": 12}
# "these seven signatures:" or "the 3 cases:" closing the paragraph before a list or table.
COUNT_PHRASE = re.compile(r"\b(?:these|the|its|all|of)\s+(\d+|" + "|".join(NUMBER_WORDS) +
                          r")\s+[A-Za-z][\w -]*:$", re.IGNORECASE)


def tokens_of(text):
    """Words of a code span or a command line, quotes taken off."""
    return [word.strip("'\"(),;") for word in text.split()]


def code_of(document):
    """(line number, kind, text): inline code spans and shell block lines."""
    lines = document.read_text(encoding="utf-8").splitlines()
    fence = None
    for number, line in enumerate(lines, 1):
        opening = re.match(r"^\s*(```+|~~~+)\s*(\S*)", line)
        if fence is None and opening:
            fence = (opening.group(1), opening.group(2))
            continue
        if fence is not None:
            if line.strip().startswith(fence[0]):
                fence = None
            elif fence[1] in SHELL_FENCES:
                yield number, "command", line
            continue
        for span in re.findall(r"(`+)(.+?)\1", line):
            yield number, "span", span[1].strip()


def looks_like_path(word):
    if "<" in word or ">" in word or "…" in word or "*" in word or "$" in word:
        return False
    if word.startswith(("/", "-", "http", "node_modules/")) or "node_modules/" in word:
        return False
    if not PATH_TOKEN.match(word):
        return False
    if "/" in word:
        return bool(re.search(r"[A-Za-z]", word))
    return word.rsplit(".", 1)[-1] in PATH_EXTENSIONS and "." in word


class Names:
    def __init__(self, source, trees, others_in=None):
        self.source = source
        self.others_in = others_in
        self.left_to_others = set()
        presets = json.loads((source / "CMakePresets.json").read_text(encoding="utf-8"))
        self.presets = {preset["name"] for kind in presets.values() if isinstance(kind, list)
                        for preset in kind if isinstance(preset, dict) and "name" in preset}
        self.build_folders = {Path(preset["binaryDir"].replace("${sourceDir}/", "")).name
                              for preset in presets.get("configurePresets", []) if "binaryDir" in preset}
        self.tests = set()
        self.labels = set()
        for tree in trees:
            if not (Path(tree) / "CTestTestfile.cmake").is_file():
                sys.exit(f"check-names: {tree} is not a configured build tree: its test names cannot be read")
            listing = subprocess.run(["ctest", "--test-dir", str(tree), "-N"], capture_output=True, text=True,
                                     check=True).stdout
            self.tests |= set(re.findall(r"^\s*Test\s+#\d+: (\S+)$", listing, re.MULTILINE))
            # ctest lists a label only where a test carries it.
            labels = subprocess.run(["ctest", "--test-dir", str(tree), "--print-labels"], capture_output=True,
                                    text=True, check=True).stdout
            self.labels |= set(re.findall(r"^  (\S+)$", labels.split("All Labels:", 1)[-1], re.MULTILINE))
        self.families = {name.split("_", 1)[0] for name in self.tests if "_" in name}
        self.cmake_text = "\n".join(path.read_text(encoding="utf-8") for path in source.rglob("*")
                                    if path.is_file() and (path.name == "CMakeLists.txt" or path.suffix == ".cmake")
                                    and not ({"build", "node_modules", ".git"} & set(path.parts)))

        self.script_text = "\n".join(path.read_text(encoding="utf-8") for path in (source / "scripts").glob("*.sh"))

    def is_test_name(self, word):
        word = word.replace("…", "*")
        return (re.fullmatch(r"[a-z0-9]+(_[a-z0-9*]+)+_?\*?", word) is not None
                and word.split("_", 1)[0] in self.families)

    def left_to_other_preset(self, word):
        """A name of the other side's tests, noted for its own run."""
        if self.others_in and re.fullmatch(r"[a-z0-9]+(_[a-z0-9*…]+)+_?\*?", word):
            self.left_to_others.add(word)
            return True
        return False

    def test_listed(self, pattern):
        pattern = pattern.replace("…", "*")
        return any(fnmatch.fnmatchcase(name, pattern) for name in self.tests)


def check_path(names, document, word):
    if word.startswith("build/"):
        folder = word.split("/")[1] if "/" in word[len("build/"):] else word[len("build/"):].rstrip("/")
        if folder and folder not in names.build_folders and f"build/{folder}" not in names.script_text:
            return f"`{word}`: build/{folder} is neither a preset's build folder nor one a script makes"
        return None
    for base in (document.parent, names.source):
        if (base / word).exists():
            return None
    # A file the build makes, where the package or an install tree holds it:
    # its folder is in the repository and the CMake files name the file.
    folder, _, name = word.rstrip("/").rpartition("/")
    if (not folder or (names.source / folder).is_dir()) and re.search(rf"\b{re.escape(name)}\b", names.cmake_text):
        return None
    return f"`{word}`: no such file or folder, nor one the build makes"


def script_of(names, words):
    """The repository script a command line runs, and the words after it."""
    for index, word in enumerate(words):
        if re.fullmatch(r"[A-Z_]+=\S*", word) or word in ("bash", "python3", "sh", "sudo"):
            continue
        path = names.source / word
        if word.endswith((".sh", ".py")) and path.is_file():
            return path, words[index + 1:]
        return None, []
    return None, []


def label_misses(names, regex):
    """Each alternative of a label regex that no tree's tests carry."""
    misses = []
    for label in regex.split("|"):
        label = label.strip("^$")
        if re.fullmatch(r"[A-Za-z0-9_-]+", label) and label not in names.labels:
            if names.others_in:
                names.left_to_others.add(f"label {label}")
            else:
                misses.append(f"label `{label}` selects no test")
    return misses


def check_command(names, words):
    misses = []
    program = next((word for word in words if not re.fullmatch(r"[A-Z_]+=\S*", word)), "")
    for index, word in enumerate(words):
        following = words[index + 1] if index + 1 < len(words) else ""
        if word in ("-L", "-LE") and program in ("ctest", "-L", "-LE") and following:
            misses += label_misses(names, following)
        if word == "--preset" and following and following not in names.presets:
            misses.append(f"preset `{following}` is not in CMakePresets.json")
        if word == "-R" and program == "ctest" and following:
            if names.others_in and f"--preset {names.others_in}" in " ".join(words):
                names.left_to_others.add(f"ctest -R {following}")
            elif not any(re.search(following, name) for name in names.tests):
                misses.append(f"`ctest -R {following}` matches no test")
        define = re.match(r"^-D([A-Za-z_][A-Za-z0-9_]*)(:[A-Z]+)?=", word)
        if define and program == "cmake" and not re.search(rf"\b{define.group(1)}\b", names.cmake_text):
            misses.append(f"`-D{define.group(1)}` is no variable of the CMake files")
    script, arguments = script_of(names, words)
    if script is not None:
        # A script's options include those of the scripts it hands them on to.
        text = script.read_text(encoding="utf-8")
        text += "".join(other.read_text(encoding="utf-8") for other in script.parent.iterdir()
                        if other.is_file() and other != script and other.name in text)
        for word in arguments:
            option = re.match(r"^(--[a-z][a-z0-9-]*)", word)
            if option and word != "--" and option.group(1) not in text:
                misses.append(f"`{option.group(1)}` is no option of {script.relative_to(names.source)}")
    return misses


def shipped_links_outside(names, document):
    """Links out of its folder in a guide that ships alone in the package."""
    where = document.relative_to(names.source)
    if not fnmatch.fnmatchcase(str(where), "integration/*/README.md"):
        return []
    misses = []
    for number, line in enumerate(document.read_text(encoding="utf-8").splitlines(), 1):
        for target in re.findall(r"\]\(([^)#\s]+)", line):
            if "://" not in target and not (document.parent / target).resolve().is_relative_to(document.parent):
                misses.append(f"{where}:{number}: the link to {target} leaves the guide's folder, "
                              "which the package ships alone")
    return misses


def blocks_of(lines):
    """(line number, kind, paragraph before, items): each list or table with the
    paragraph just before it (across blank lines); items are a list's
    top-level items or a table's rows. Fenced blocks are skipped."""
    index, fence = 0, None
    while index < len(lines):
        line = lines[index]
        opening = re.match(r"^\s*(```+|~~~+)", line)
        if opening:
            fence = None if fence and line.strip().startswith(fence) else (fence or opening.group(1))
            index += 1
            continue
        item = re.match(r"^(\s*)([-*]|\d+\.) ", line)
        if fence or not (item or line.startswith("|")):
            index += 1
            continue
        start, back, before = index, index - 1, []
        while back >= 0 and not lines[back].strip():
            back -= 1
        while back >= 0 and lines[back].strip() and not re.match(r"^\s*([-*]|\d+\.) |^\||^#", lines[back]):
            before.insert(0, lines[back].strip())
            back -= 1
        if item:
            indent, items = len(item.group(1)), []
            while index < len(lines):
                here = re.match(r"^(\s*)([-*]|\d+\.) ", lines[index])
                if here and len(here.group(1)) == indent:
                    items.append(lines[index])
                elif not lines[index].strip():
                    following = lines[index + 1] if index + 1 < len(lines) else ""
                    if not re.match(r"^\s+\S|^\s*([-*]|\d+\.) ", following):
                        break
                elif not here and not lines[index].startswith(" " * (indent + 1)):
                    break
                index += 1
            yield start + 1, "list", " ".join(before), items
        else:
            rows = []
            while index < len(lines) and lines[index].startswith("|"):
                rows.append(lines[index])
                index += 1
            yield start + 1, "table", " ".join(before), rows[2:]


def count_misses(document, lines):
    """Counts that introduce a list or table, against its items or rows."""
    misses = []
    for number, kind, before, items in blocks_of(lines):
        said = COUNT_PHRASE.search(before.strip())
        if said:
            word = said.group(1).lower()
            count = int(word) if word.isdigit() else NUMBER_WORDS[word]
            if count != len(items):
                misses.append((number, f"says {count} before a {kind} of {len(items)}"))
    return misses


def table_label_misses(names, lines):
    """The first column of a table headed "label": each a label that selects a test."""
    misses = []
    for number, kind, _, rows in blocks_of(lines):
        if kind == "table" and re.match(r"^\|\s*label\s*\|", lines[number - 1]):
            for offset, row in enumerate(rows):
                for label in re.findall(r"`([^`]+)`", row.split("|")[1]):
                    misses += [(number + 2 + offset, miss) for miss in label_misses(names, label)]
    return misses


def check_document(names, document):
    misses = shipped_links_outside(names, document)
    lines = document.read_text(encoding="utf-8").splitlines()
    where = document.relative_to(names.source)
    misses += [f"{where}:{number}: {miss}" for number, miss in count_misses(document, lines)]
    misses += [f"{where}:{number}: {miss}" for number, miss in table_label_misses(names, lines)]
    for number, kind, text in code_of(document):
        words = tokens_of(text)
        found = check_command(names, words)
        if kind == "span" or len(words) == 1:
            for word in words:
                if names.is_test_name(word):
                    if not names.test_listed(word):
                        found.append(f"ctest lists no test `{word}`")
                elif names.left_to_other_preset(word):
                    continue
                elif looks_like_path(word):
                    miss = check_path(names, document, word)
                    if miss:
                        found.append(miss)
        elif kind == "command":
            for word in words:
                if looks_like_path(word) and "/" in word:
                    miss = check_path(names, document, word)
                    if miss:
                        found.append(miss)
        where = document.relative_to(names.source)
        misses += [f"{where}:{number}: {miss}" for miss in found]
    return misses


def main(arguments):
    if not arguments or arguments[0] in ("-h", "--help"):
        print(USAGE)
        return 0 if arguments else 2
    if arguments[0].startswith("-"):
        print(f"check-names: unknown option {arguments[0]}\n{USAGE}", file=sys.stderr)
        return 2
    source, trees, documents, others_in = Path(arguments[0]).resolve(), [], [], None
    rest = iter(arguments[1:])
    for argument in rest:
        if argument == "--ctest-tree":
            trees.append(next(rest, ""))
        elif argument == "--others-in":
            others_in = next(rest, "")
        elif argument.startswith("-"):
            print(f"check-names: unknown option {argument}\n{USAGE}", file=sys.stderr)
            return 2
        else:
            documents.append(Path(argument).resolve())
    if not documents:
        tracked = subprocess.run(["git", "-C", str(source), "ls-files", "--cached", "--others", "--exclude-standard",
                                  "*.md"], capture_output=True, text=True, check=True).stdout.split()
        documents = [source / name for name in tracked]
    names = Names(source, trees, others_in)
    if others_in is not None and others_in not in names.presets:
        print(f"check-names: --others-in {others_in}: no such preset", file=sys.stderr)
        return 2
    misses = [miss for document in documents for miss in check_document(names, document)]
    for miss in misses:
        print(miss)
    if names.left_to_others:
        print(f"check-names: not checked here, left to the {others_in} preset's docs_names: "
              f"{len(names.left_to_others)} test names, regexes or labels these trees lack: "
              + " ".join(sorted(names.left_to_others)))
    print(f"check-names: {len(documents)} documents, {len(names.tests)} ctest names from {len(trees)} trees, "
          f"{len(misses)} names that do not exist")
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
