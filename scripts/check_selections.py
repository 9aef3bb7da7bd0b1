#!/usr/bin/env python3
"""Fails when the selections are changed anywhere but in operations::SelectionService.

What the user picked is changed in src/operations/selections.cpp only; every other
source of the program and the driver (src/, tools/) reads it. Caught, comments aside:
an assignment "selections.<member> =", a write through .set(, .clear(, .store( or
.exchange( on a member of the selections, and a non-const reference to Selections,
through which the same writes would go unseen.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
HOME = pathlib.Path("src/operations/selections.cpp")
# (file, member) pairs left outside the service on purpose.
KNOWN = {
    # The writer takes back the answer "replace the existing archive" once it has
    # used it: the answer holds for one archive only.
    (pathlib.Path("src/facade/allzip.cpp"), "replacearchive"),
}
PATTERNS = [
    ("selection assigned", re.compile(r"\bselections\s*\.\s*(\w+)\s*=(?!=)")),
    ("selection written",
     re.compile(r"\bselections\s*\.\s*(\w+)\s*\.\s*(?:set|clear|store|exchange)\s*\(")),
    ("writable reference to the selections",
     re.compile(r"(?<!const )(?<![\w:])(?:control::)?Selections\s*&\s*(\w+)")),
]


def withoutcomments(text):
    return re.sub(r"//[^\n]*", "", text)


def main():
    found = 0
    files = [p for d in ("src", "tools") for p in (ROOT / d).rglob("*")
             if p.suffix in (".h", ".cpp")]
    for path in sorted(files):
        relative = path.relative_to(ROOT)
        if relative == HOME:
            continue
        text = withoutcomments(path.read_text(encoding="utf-8"))
        for label, pattern in PATTERNS:
            for match in pattern.finditer(text):
                if (relative, match.group(1)) in KNOWN:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                print(f"{relative}:{line}: {label}: {match.group(0)}")
                found += 1
    if found:
        print(f"{found} change(s) of the selections outside {HOME}: "
              "go through operations::SelectionService")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
