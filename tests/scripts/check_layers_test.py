#!/usr/bin/env python3
"""scripts/check_layers.py: a tree with one upward include fails and names it; an allowed include
with its reason passes; the project's own tree passes."""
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
