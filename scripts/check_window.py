#!/usr/bin/env python3
"""Fails when the windows' sources (src/ui/**/*.cpp) hold operation logic.

Every rule the window applies lives in src/operations/; the window only turns its
widgets' signals into calls of it. Two kinds of lines give such logic away, comments
aside: a question built from the message table (a confirm... call whose text comes
from message(<number>)), and a change of the program state made by the window itself
(an assignment "state_.<member> =" or "selections.<member> =", or a write through
.set(, .clear(, .store(, setoperation( or changeoperation( on the state or its
selections). Reading the state is fine.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PATTERNS = [
    ("question from the message table", re.compile(r"\b\w*confirm\w*\s*\([^;]*?\bmessage\s*\(\s*\d+")),
    ("program state assigned", re.compile(r"\b(?:state_?|selections)\s*\.\s*[\w.]+\s*=(?!=)")),
    ("program state written",
     re.compile(r"\b(?:state_?|selections)\s*\.[\w.]*\.\s*(?:set|clear|store)\s*\(")),
    ("atomic stored", re.compile(r"\.\s*store\s*\(")),
    ("operation changed", re.compile(r"\b(?:setoperation|changeoperation)\s*\(")),
]


def withoutcomments(text):
    return re.sub(r"//[^\n]*", "", text)


def main():
    found = 0
    for path in sorted((ROOT / "src" / "ui").glob("**/*.cpp")):
        text = withoutcomments(path.read_text(encoding="utf-8"))
        for label, pattern in PATTERNS:
            for match in pattern.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                snippet = match.group(0).splitlines()[0]
                print(f"{path.relative_to(ROOT)}:{line}: {label}: {snippet}")
                found += 1
    if found:
        print(f"{found} piece(s) of operation logic in the window: move them to src/operations/")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
