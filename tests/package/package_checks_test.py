"""The package checks' own outcomes where a packager's machine differs from
CI's: mmdebstrap installed but unable to make a root, and a tree copied as
source while the copy is made inside one of its build folders.

Run by CTest as:  package_checks_test.py [TestCase ...]
"""

import os
import shutil
import stat
import tempfile
import unittest

import harness

# package_checks.py, beside this file, by its path: it is a script, not a package.
package_checks = harness.load_script(
    "package_checks", os.path.join(os.path.dirname(os.path.abspath(__file__)), "package_checks.py"))


def fake_program(folder, name, script):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/bin/sh\n" + script)
    os.chmod(path, stat.S_IRWXU)


class TestRootThatCannotBeMade(unittest.TestCase):
    """mmdebstrap's failure is a skip only when it says no mode of making a
    root works here; any other failure is the test's."""

    CASES = [
        ("no chroot mode", "echo 'E: unable to pick chroot mode automatically' >&2; exit 1",
         package_checks.Skipped),
        ("archive unreachable", "echo 'E: apt-get update failed' >&2; exit 1",
         package_checks.CheckFailed),
    ]

    def test_outcomes(self):
        for what, script, outcome in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                bin_dir = os.path.join(folder, "bin")
                os.mkdir(bin_dir)
                fake_program(bin_dir, "mmdebstrap", script)
                fake_program(bin_dir, "mmtarfilter", "cat\n")
                old_path = os.environ["PATH"]
                os.environ["PATH"] = bin_dir + os.pathsep + old_path
                try:
                    with self.assertRaises(outcome) as caught:
                        package_checks.debian_base(os.path.join(folder, "base.tar.gz"))
                finally:
                    os.environ["PATH"] = old_path
                self.assertIn(script.split("'")[1], str(caught.exception))
                self.assertFalse(os.path.exists(os.path.join(folder, "base.tar.gz.stamp")),
                                 "a failed root was recorded as made")


class TestCopyAsSource(unittest.TestCase):
    """The copy that the reproducibility test builds, made from a tree whose
    build folder (any name) holds the copy's own destination: it leaves the
    build folders and .git out, and so cannot recurse into itself."""

    def test_build_folders_left_out(self):
        with tempfile.TemporaryDirectory() as folder:
            tree = os.path.join(folder, "tree")
            files = ["CMakeLists.txt", "app/main.cpp", "docs/building.md",
                     "obj-x86_64-linux-gnu/CMakeCache.txt", "obj-x86_64-linux-gnu/flakefall",
                     "tests/out of the way/CMakeCache.txt", ".git/HEAD"]
            for rel in files:
                os.makedirs(os.path.join(tree, os.path.dirname(rel)), exist_ok=True)
                open(os.path.join(tree, rel), "w").close()
            copy = os.path.join(tree, "obj-x86_64-linux-gnu", "tests", "scratch", "source")
            shutil.copytree(tree, copy, symlinks=True, ignore=package_checks.not_source)
            copied = {os.path.relpath(os.path.join(d, f), copy)
                      for d, _, names in os.walk(copy) for f in names}
            self.assertEqual(copied, {"CMakeLists.txt", "app/main.cpp", "docs/building.md"})


if __name__ == "__main__":
    unittest.main(verbosity=2)
