#!/usr/bin/env python3
"""Checks that the architecture notes and the glossary name only what exists.

Every name in backticks that looks like code (an identifier, a qualified name, a
call) must occur in src/ or tools/ (or cmake/, for the build's own functions); a
path (with a "/") must exist from the repository's top, src/ or tools/; a source
file named alone must exist somewhere in the tree. Other backticked text (options,
patterns such as `ws…`) is not checked. Prints each name that fails and exits 1
if there is any."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ["docs/architecture.md", "docs/glossary.md"]
CODE_DIRS = ["src", "tools", "cmake"]
CODE_FILES = (".h", ".cpp", ".cmake")
SPAN = re.compile(r"`([^`\n]+)`")
SYMBOL = re.compile(r"^[A-Za-z_]\w*(?:(?:::|\.)[A-Za-z_]\w*)*(?:\(\))?$")
PATH = re.compile(r"^[\w.-]+(?:/[\w.-]+)+/?$")
SOURCE = re.compile(r"^[\w-]+\.(?:h|cpp|py|sh|md)$")
TREE = ["src", "tools", "tests", "scripts", "docs", "bench"]
WORD = re.compile(r"[A-Za-z_]\w*")


def code_words():
    words = set()
    for folder in CODE_DIRS:
        for path in (ROOT / folder).rglob("*"):
            if (path.suffix in CODE_FILES or path.name == "CMakeLists.txt") and path.is_file():
                words.update(WORD.findall(path.read_text(errors="replace")))
    return words


def path_exists(name):
    return any((ROOT / base / name).exists() for base in ("", *CODE_DIRS))


def file_exists(name):
    return any(any((ROOT / folder).rglob(name)) for folder in TREE) or (ROOT / name).exists()


def spans(text):
    """(line number, backticked text) outside fenced code blocks."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            for match in SPAN.finditer(line):
                yield number, match.group(1).strip()


def main():
    words = code_words()
    faults = []
    for doc in DOCS:
        for number, name in spans((ROOT / doc).read_text()):
            where = f"{doc}:{number}"
            if PATH.match(name):
                if not path_exists(name):
                    faults.append(f"{where}: `{name}` is no file or folder of the tree")
            elif SOURCE.match(name):
                if not file_exists(name):
                    faults.append(f"{where}: `{name}` is no file of the tree")
            elif SYMBOL.match(name):
                missing = [part for part in re.split(r"::|\.", name.removesuffix("()"))
                           if part not in words]
                if missing:
                    faults.append(f"{where}: `{name}` is not in src/, tools/ or cmake/ "
                                  f"(no {', '.join(missing)})")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
