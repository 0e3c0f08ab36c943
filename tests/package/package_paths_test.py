#!/usr/bin/env python3
"""Every file the release package's README, its installer guides and the
checker's README name is in the package.

    package_paths_test.py PACKAGE_ZIP|FOLDER WORK_DIR

Unpacks PACKAGE_ZIP (or the one ZIP in FOLDER) into WORK_DIR and reads the
package's README.md, integration/*/README.md and uninstaller_check/README.md
as a reader gets them. A name is a path in a code span, a path with a folder
on a shell command line (the documents' checker, tests/docs/check-names.py,
tells which words are paths), a program or package file name (.exe, .dll,
.msi) in a code span, or a relative link.
Each must name a file or folder of the package, from the document's folder
or the package's top. Exits 1 and names each miss with its document and line.
"""
import importlib.util
import re
import shutil
import sys
import zipfile
from pathlib import Path

# Names of files that are rightly not in the package, each with why.
NOT_IN_PACKAGE = {
    "unins000.exe": "Inno Setup's uninstaller, written on the player's machine at install time",
    "scripts/verify-release.sh": "run from a clone of the project, to verify the package from outside it",
}

here = Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("check_names", here.parent / "docs" / "check-names.py")
check_names = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_names)


def is_path(word):
    if check_names.looks_like_path(word):
        return True
    # What check-names leaves out (node_modules/, made by npm ci, say), left out here too.
    program = re.sub(r"\.(exe|dll|msi)$", ".txt", word)
    return program != word and not word.startswith(".") and check_names.looks_like_path(program)


def named_paths(document):
    """(line number, path) of every file the document names."""
    for number, kind, text in check_names.code_of(document):
        words = check_names.tokens_of(text)
        for word in words:
            if is_path(word) and (kind == "span" or len(words) == 1 or "/" in word):
                yield number, word
    for number, line in enumerate(document.read_text(encoding="utf-8").splitlines(), 1):
        for target in re.findall(r"\]\(([^)#\s]+)", line):
            if "://" not in target:
                yield number, target


def main(arguments):
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__)
        return 0
    if len(arguments) != 2 or any(argument.startswith("-") for argument in arguments):
        print(f"package_paths_test.py: usage:{__doc__.split(chr(10) * 2)[1]}", file=sys.stderr)
        return 2
    package_zip, work = Path(arguments[0]), Path(arguments[1])
    if package_zip.is_dir():
        zips = list(package_zip.glob("*.zip"))
        if len(zips) != 1:
            print(f"{package_zip}: not one package but {len(zips)}", file=sys.stderr)
            return 1
        package_zip = zips[0]
    shutil.rmtree(work, ignore_errors=True)
    with zipfile.ZipFile(package_zip) as archive:
        archive.extractall(work)
    tops = [path for path in work.iterdir() if path.is_dir()]
    if len(tops) != 1:
        print(f"{package_zip}: not one top folder but {len(tops)}", file=sys.stderr)
        return 1
    top = tops[0]
    guides = sorted(top.glob("integration/*/README.md"))
    documents = [top / "README.md", *guides, top / "uninstaller_check" / "README.md"]
    missing_documents = [str(path.relative_to(top)) for path in documents if not path.is_file()]
    if missing_documents or len(guides) != 3:
        print(f"the package lacks its README, a guide or the checker's: {missing_documents or guides}",
              file=sys.stderr)
        return 1
    misses, checked = [], 0
    for document in documents:
        where = document.relative_to(top)
        for number, name in named_paths(document):
            checked += 1
            if name in NOT_IN_PACKAGE:
                continue
            if not any((base / name).exists() for base in (document.parent, top)):
                misses.append(f"{where}:{number}: `{name}` is not in the package")
    for miss in misses:
        print(miss)
    print(f"package_paths: {len(documents)} documents, {checked} names, {len(misses)} not in the package")
    return 1 if misses or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
