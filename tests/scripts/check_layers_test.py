#!/usr/bin/env python3
"""scripts/check_layers.py: a tree with one upward include fails and names it; an allowed include
with its reason passes; forward declarations of a higher floor's class and a lower floor's members
defined on a higher floor fail the same way; the project's own tree passes."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
SCRIPT = os.path.join(TOP, "scripts", "check_layers.py")
FIXTURE = os.path.join(TOP, "tests", "data", "check_layers")


def run(root):
    return subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_an_upward_include_fails_naming_file_line_and_floors(self):
        r = run(FIXTURE)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.splitlines(),
                         ['src/low/base.h:3: includes "high/top.h": floor 1 (low) must not include floor 2 (high)'])

    def test_allowed_includes_need_a_reason_and_then_pass(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "tree")
            shutil.copytree(FIXTURE, root)
            allow = os.path.join(root, "scripts", "check_layers.allow")
            with open(allow, "w") as f:
                f.write("src/low/base.h -> high/top.h\n")
            r = run(root)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("needs its reason", r.stdout + r.stderr)
            with open(allow, "w") as f:
                f.write("src/low/base.h -> high/top.h  # the fixture's one exception\n")
            self.assertEqual(run(root).returncode, 0)

    def test_forward_declarations_and_member_definitions_cross_floors_too(self):
        files = {
            # A higher floor's class, named below it (friend, comment and string do not count).
            "src/high/widget.h": "#pragma once\nclass THigh {\n public:\n  void Run();\n};\n",
            "src/low/fwd.h": ("#pragma once\n"
                              "class THigh;\n"
                              "// class THigh;\n"
                              "struct TLow {\n"
                              "  friend class THigh;\n"
                              "  void Read();\n"
                              "  static int Make(int);\n"
                              "};\n"
                              "inline const char* kText = \"class THigh;\";\n"),
            # A lower floor's member defined on a higher floor; calls and its own members do not count.
            "src/high/low_io.cpp": ('#include "low/fwd.h"\n'
                                    '#include "high/widget.h"\n'
                                    "namespace {\n"
                                    "int once = TLow::Make(2);\n"
                                    "}\n"
                                    "void TLow::Read() {\n"
                                    "  TLow::Make(1);\n"
                                    "}\n"
                                    "void THigh::Run() { TLow().Read(); }\n"),
        }
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "tree")
            shutil.copytree(FIXTURE, root)
            for name, text in files.items():
                with open(os.path.join(root, name), "w") as f:
                    f.write(text)
            r = run(root)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(sorted(r.stdout.splitlines()), [
                "src/high/low_io.cpp:6: defines TLow::Read of floor 1: a member is defined on its "
                "class's floor, not on floor 2 (high)",
                'src/low/base.h:3: includes "high/top.h": floor 1 (low) must not include floor 2 (high)',
                "src/low/fwd.h:2: declares class THigh of floor 2: floor 1 (low) must not name a "
                "higher floor's class",
            ])

            allow = os.path.join(root, "scripts", "check_layers.allow")
            entries = ("src/low/base.h -> high/top.h  # the include\n"
                       "src/low/fwd.h -> class THigh  # the declaration\n"
                       "src/high/low_io.cpp -> TLow::Read  # the member\n")
            with open(allow, "w") as f:
                f.write(entries)
            r = run(root)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertIn("1 include(s), 1 forward declaration(s), 1 member definition(s)", r.stderr)

            # An entry that matches nothing any more fails, so the list only shrinks.
            with open(allow, "w") as f:
                f.write(entries + "src/high/low_io.cpp -> TLow::Make  # gone\n")
            r = run(root)
            self.assertEqual(r.returncode, 1)
            self.assertIn('"src/high/low_io.cpp -> TLow::Make" is no longer needed', r.stdout)

    def test_a_folder_without_a_floor_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = os.path.join(tmp, "tree")
            shutil.copytree(FIXTURE, root)
            os.makedirs(os.path.join(root, "src", "stray"))
            with open(os.path.join(root, "src", "stray", "x.cpp"), "w") as f:
                f.write("int x;\n")
            r = run(root)
            self.assertIn("src/stray/x.cpp: its folder has no floor", r.stdout)

    def test_the_project_keeps_its_floors(self):
        r = run(TOP)
        self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    unittest.main()
