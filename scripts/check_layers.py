#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher floor.

The floors are the table of ARCHITECTURE.md (lines "floor N  folder folder ..."): a file may
include headers of its own floor and of lower ones. Every folder under src/ must have a floor.
Exceptions go into scripts/check_layers.allow, one "file -> header  # reason" a line.

    scripts/check_layers.py [--root DIR]

Standard library only: it runs before anything is built.
"""
import argparse
import os
import re
import sys

FLOOR_LINE = re.compile(r"^\s*floor\s+(\d+)\s+(.+?)\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")


def read_floors(architecture):
    floors = {}
    with open(architecture, encoding="utf-8") as f:
        for line in f:
            m = FLOOR_LINE.match(line)
            if m:
                for folder in m.group(2).split():
                    floors[folder.strip("/")] = int(m.group(1))
    return floors


def read_allowed(path):
    allowed = set()
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            entry = line.split("#", 1)
            if not entry[0].strip():
                continue
            if len(entry) < 2 or not entry[1].strip():
                sys.exit(f"{path}:{n}: an allowed include needs its reason after '#'")
            left, _, right = entry[0].partition("->")
            allowed.add((left.strip(), right.strip()))
    return allowed


def folder_of(path, floors):
    """The longest folder of the table that holds path (relative to src/), or None."""
    parts = path.split("/")[:-1]
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in floors:
            return folder
    return None


def check(root):
    src = os.path.join(root, "src")
    floors = read_floors(os.path.join(root, "ARCHITECTURE.md"))
    if not floors:
        return [f"{root}/ARCHITECTURE.md: no floor table (lines 'floor N  folder ...')"]
    allowed = read_allowed(os.path.join(root, "scripts", "check_layers.allow"))
    problems = []
    for dirpath, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            file = os.path.relpath(os.path.join(dirpath, name), src).replace(os.sep, "/")
            own = folder_of(file, floors)
            if own is None:
                problems.append(f"src/{file}: its folder has no floor in ARCHITECTURE.md")
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = m.group(1)
                    if not os.path.exists(os.path.join(src, header)):
                        # Beside the file, or not ours (generated, third-party): no floor to check.
                        local = os.path.normpath(os.path.join(os.path.dirname(file), header))
                        if not os.path.exists(os.path.join(src, local)):
                            continue
                        header = local.replace(os.sep, "/")
                    target = folder_of(header, floors)
                    if target is None or floors[target] <= floors[own]:
                        continue
                    if (f"src/{file}", header) in allowed:
                        continue
                    problems.append(f"src/{file}:{n}: includes \"{header}\": floor {floors[own]} ({own}) "
                                    f"must not include floor {floors[target]} ({target})")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the checkout to check (default: this one)")
    args = parser.parse_args()
    problems = check(os.path.normpath(args.root))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the floors of ARCHITECTURE.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
