#!/usr/bin/env python3
"""Fails when a source file crosses the floors upward.

The floors are the table of ARCHITECTURE.md (lines "floor N  folder folder ..."). Every folder
under src/ must have a floor. A floor is crossed in three ways:

- an include of a header of a higher floor;
- a forward declaration ("class X;" or "struct X;") of a class that only a higher floor defines;
- a definition of a lower floor's member ("void TLow::Member(...) { ... }") in a file of a higher
  floor: the class lives below, its code above.

Exceptions go into scripts/check_layers.allow, one a line, each with its reason after '#':

    src/<file> -> <header>        # reason   (an include)
    src/<file> -> class <Name>    # reason   (a forward declaration; "struct <Name>" too)
    src/<file> -> <Class>::<name> # reason   (a member defined there, every overload of it)

An entry that no longer matches anything fails too, so the list only shrinks. On success the
script says how many entries of each kind remain.

    scripts/check_layers.py [--root DIR]

Standard library only: it runs before anything is built.
"""
import argparse
import bisect
import os
import re
import sys

FLOOR_LINE = re.compile(r"^\s*floor\s+(\d+)\s+(.+?)\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")

# What the code says once comments, literals and preprocessor lines are blanked out.
CLASS_HEAD = re.compile(r"(?<![\w:])(?<!enum )(?<!enum  )(class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?"
                        r"(?:alignas\s*\([^)]*\)\s*)?(\w+)\s*(?:final\s*)?(?:(:)[^;{}()]*)?([{;])")
FORWARD = re.compile(r"(?<![\w:])(?<!friend )(class|struct)\s+(\w+)\s*;")
QUALIFIED_CALL = re.compile(r"(?<![\w:])(\w+)\s*::\s*(operator\s*(?:\(\s*\)|\[\s*\]|[^\w\s(]+|\s\w+)|~?\w+)\s*\(")
NOT_CODE = re.compile(r"""^[ \t]*\#(?:[^\n\\]|\\.)*"""     # a preprocessor line, continued or not
                      r"""|//[^\n]*|/\*.*?(?:\*/|\Z)"""        # comments
                      r'|\bR"([^(\s"]*)\(.*?\)\1"'           # raw strings
                      r"""|"(?:[^"\\\n]|\\.)*"?"""             # strings
                      r"""|(?<!\w)'(?:[^'\\\n]|\\.)*'?""",     # characters (not 1'000)
                      re.M | re.S)
AFTER_PARAMETERS = re.compile(r"\s*(?:(?:const|noexcept|override|final|volatile|&&|&)\s*|->[^{;]*?)*([{:;=]|try\b)")

INCLUDE_KIND, FORWARD_KIND, MEMBER_KIND = "include", "forward declaration", "member definition"


def read_floors(architecture):
    floors = {}
    with open(architecture, encoding="utf-8") as f:
        for line in f:
            m = FLOOR_LINE.match(line)
            if m:
                for folder in m.group(2).split():
                    floors[folder.strip("/")] = int(m.group(1))
    return floors


def entry_kind(target):
    if re.fullmatch(r"(class|struct)\s+\w+", target):
        return FORWARD_KIND
    if re.fullmatch(r"\w+::\S+", target):
        return MEMBER_KIND
    return INCLUDE_KIND


def normal_target(target):
    """Forward declarations are one entry whether the code says class or struct."""
    m = re.fullmatch(r"(?:class|struct)\s+(\w+)", target)
    return f"class {m.group(1)}" if m else target


def read_allowed(path):
    """{(file, target): line number}; exits on an entry without its reason."""
    allowed = {}
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            entry = line.split("#", 1)
            if not entry[0].strip():
                continue
            if len(entry) < 2 or not entry[1].strip():
                sys.exit(f"{path}:{n}: an allowed crossing needs its reason after '#'")
            left, _, right = entry[0].partition("->")
            allowed[(left.strip(), normal_target(" ".join(right.split())))] = n
    return allowed


def folder_of(path, floors):
    """The longest folder of the table that holds path (relative to src/), or None."""
    parts = path.split("/")[:-1]
    for n in range(len(parts), 0, -1):
        folder = "/".join(parts[:n])
        if folder in floors:
            return folder
    return None


def code_only(text):
    """The text with comments, string and character literals and preprocessor lines blanked
    (newlines kept, so offsets still give line numbers)."""
    return NOT_CODE.sub(lambda m: re.sub(r"[^\n]", " ", m.group()), text)


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def outer_depth(code):
    """A function giving, for an offset, how many braces other than a namespace's (or an
    'extern "C"' block's) enclose it."""
    offsets, levels = [0], [0]
    stack, level = [], 0
    for m in re.finditer(r"[{}]", code):
        if m.group() == "{":
            before = code[max(0, m.start() - 200):m.start()]
            plain = re.search(r'(?:\bnamespace(?:\s+[\w:]+)?|\bextern\s+"\s*")\s*$', before) is not None
            stack.append(plain)
            level += 0 if plain else 1
        elif stack and not stack.pop():
            level -= 1
        offsets.append(m.end())
        levels.append(level)
    return lambda offset: levels[bisect.bisect_right(offsets, offset) - 1]


class Source:
    def __init__(self, src, path, floors):
        self.rel = os.path.relpath(path, src).replace(os.sep, "/")
        self.folder = folder_of(self.rel, floors)
        self.floor = floors.get(self.folder) if self.folder else None
        with open(path, encoding="utf-8", errors="replace") as f:
            self.text = f.read()
        self.code = code_only(self.text)

    def defined_classes(self):
        for m in CLASS_HEAD.finditer(self.code):
            if m.group(4) == "{":
                yield m.group(2)

    def forward_declarations(self):
        for m in FORWARD.finditer(self.code):
            yield m.group(2), line_of(self.code, m.start())

    def member_definitions(self):
        """(class, member, line) of each out-of-line function definition outside any body."""
        depth = outer_depth(self.code)
        for m in QUALIFIED_CALL.finditer(self.code):
            if depth(m.start()) != 0:
                continue
            # Past the balanced parameter list, a definition goes on with its body (or the
            # constructor's initialisers); a declaration or a call does not.
            i, level = m.end(), 1
            while i < len(self.code) and level:
                level += {"(": 1, ")": -1}.get(self.code[i], 0)
                i += 1
            after = AFTER_PARAMETERS.match(self.code, i)
            if not after or after.group(1) not in ("{", ":", "try"):
                continue
            if after.group(1) == ":" and self.code.startswith("::", after.start(1)):
                continue
            yield m.group(1), re.sub(r"\s+", "", m.group(2)), line_of(self.code, m.start())


def check(root, counts=None):
    """The crossings against the floors; counts, when given, receives the allow-list entries
    still in use per kind."""
    src = os.path.join(root, "src")
    floors = read_floors(os.path.join(root, "ARCHITECTURE.md"))
    if not floors:
        return [f"{root}/ARCHITECTURE.md: no floor table (lines 'floor N  folder ...')"]
    allow_path = os.path.join(root, "scripts", "check_layers.allow")
    allowed = read_allowed(allow_path)
    used = set()
    problems = []

    sources = []
    for dirpath, _, names in os.walk(src):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                sources.append(Source(src, os.path.join(dirpath, name), floors))
    sources.sort(key=lambda s: s.rel)

    # The floors on which each class is defined (a name may be defined on several, e.g. an Impl).
    class_floors = {}
    for s in sources:
        if s.floor is not None:
            for name in s.defined_classes():
                class_floors.setdefault(name, set()).add(s.floor)

    def report(s, target, line, message):
        key = (f"src/{s.rel}", normal_target(target))
        if key in allowed:
            used.add(key)
            return
        problems.append(f"src/{s.rel}:{line}: {message}")

    for s in sources:
        if s.floor is None:
            problems.append(f"src/{s.rel}: its folder has no floor in ARCHITECTURE.md")
            continue
        for n, line in enumerate(s.text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            header = m.group(1)
            if not os.path.exists(os.path.join(src, header)):
                # Beside the file, or not ours (generated, third-party): no floor to check.
                local = os.path.normpath(os.path.join(os.path.dirname(s.rel), header))
                if not os.path.exists(os.path.join(src, local)):
                    continue
                header = local.replace(os.sep, "/")
            target = folder_of(header, floors)
            if target is None or floors[target] <= s.floor:
                continue
            report(s, header, n, f"includes \"{header}\": floor {s.floor} ({s.folder}) "
                                 f"must not include floor {floors[target]} ({target})")
        for name, n in s.forward_declarations():
            where = class_floors.get(name)
            if where and min(where) > s.floor:
                report(s, f"class {name}", n,
                       f"declares class {name} of floor {min(where)}: floor {s.floor} ({s.folder}) "
                       f"must not name a higher floor's class")
        for cls, member, n in s.member_definitions():
            where = class_floors.get(cls)
            if where and max(where) < s.floor:
                report(s, f"{cls}::{member}", n,
                       f"defines {cls}::{member} of floor {max(where)}: a member is defined on its "
                       f"class's floor, not on floor {s.floor} ({s.folder})")

    for key, n in sorted(allowed.items(), key=lambda kv: kv[1]):
        if key not in used:
            problems.append(f"scripts/check_layers.allow:{n}: \"{key[0]} -> {key[1]}\" is no "
                            f"longer needed: remove it")
    if counts is not None:
        for kind in (INCLUDE_KIND, FORWARD_KIND, MEMBER_KIND):
            counts[kind] = sum(1 for key in used if entry_kind(key[1]) == kind)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."),
                        help="the checkout to check (default: this one)")
    args = parser.parse_args()
    counts = {}
    problems = check(os.path.normpath(args.root), counts)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} crossing(s) against the floors of ARCHITECTURE.md", file=sys.stderr)
        return 1
    print("allowed crossings left: " + ", ".join(f"{counts[k]} {k}(s)" for k in counts), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
