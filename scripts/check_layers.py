#!/usr/bin/env python3
"""Checks the include graph: a layer includes only itself and the layers below it,
and nothing below the user interface includes Qt. Prints each offending include and
exits 1 if there is any."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
# Lowest first. engine and support are side by side: neither includes the other.
RANKS = {
    "platform": 0,
    "engine": 1,
    "support": 1,
    "control": 2,
    "facade": 3,
    "listings": 4,
    "memory": 4,
    "operations": 5,
    "ui": 6,
    "app": 7,
}
# The driver sits beside the window: it may use everything but the window.
TOOLS_RANK = RANKS["operations"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(path):
    parts = path.relative_to(ROOT).parts
    if parts[0] == "src":
        return parts[1], RANKS[parts[1]]
    return "tools", TOOLS_RANK


def main():
    faults = []
    files = [p for d in ("src", "tools") for p in (ROOT / d).rglob("*")
             if p.suffix in (".h", ".cpp") and p.parent.name != "CMakeFiles"]
    for path in sorted(files):
        layer, rank = layer_of(path)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, target = match.group(1) == '"', match.group(2)
            where = f"{path.relative_to(ROOT)}:{number}"
            head = target.split("/")[0]
            if quoted and head in RANKS:
                if head == layer:
                    continue
                if RANKS[head] > rank:
                    faults.append(f"{where}: {layer} includes {target}, a layer above it")
                elif RANKS[head] == rank and layer != "tools":
                    faults.append(f"{where}: {layer} includes {target}, a layer beside it")
                elif layer == "tools" and head in ("ui", "app"):
                    faults.append(f"{where}: the driver includes the window: {target}")
            elif not quoted and re.match(r"Q[A-Za-z]*(/|$)", target) and rank < RANKS["ui"]:
                faults.append(f"{where}: Qt below the user interface: {target}")
    for fault in faults:
        print(fault)
    print(f"include graph: {len(files)} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
