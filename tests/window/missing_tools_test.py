"""The real-window tests skip, with their reason, where a tool they need is
not installed, as in a packager's build root: each is run as CTest would run
it (command, environment and folder from ctest --show-only=json-v1), with a
PATH that holds everything the usual one does except the hidden tools.

Run by CTest as:  missing_tools_test.py --ctest PATH --build-dir PATH [TestCase ...]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CTEST = BUILD_DIR = None
# The tests that drive a real window; the case names of window_test.py are
# found by their prefix.
TESTS = r"^(window\..*|reliability\.hostile_input|reliability\.under_load|valgrind\.memcheck)$"


def registered_tests():
    listing = subprocess.run([CTEST, "--show-only=json-v1", "-R", TESTS], cwd=BUILD_DIR,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True)
    tests = json.loads(listing.stdout)["tests"]
    return [(t["name"], t["command"], {p["name"]: p["value"] for p in t.get("properties", [])})
            for t in tests]


def path_without(hidden, folder):
    """A PATH of one folder that links every program of the PATH but the hidden."""
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            link = os.path.join(folder, name)
            target = os.path.join(directory, name)
            if name in hidden or os.path.lexists(link) or not os.access(target, os.X_OK):
                continue
            os.symlink(target, link)
    return folder


class MissingToolsTest(unittest.TestCase):
    def check_all_skip(self, hidden):
        tests = registered_tests()
        self.assertGreaterEqual(len(tests), 4,
                                "the window and reliability tests are not registered")
        with tempfile.TemporaryDirectory(prefix="flakefall-path-") as folder:
            env_path = path_without(hidden, folder)
            for name, command, props in tests:
                with self.subTest(test=name):
                    env = dict(os.environ, PATH=env_path)
                    env.pop("FLAKEFALL_TEST_DISPLAY", None)  # no display to fall back on
                    env.update(item.split("=", 1) for item in props.get("ENVIRONMENT", []))
                    res = subprocess.run(command, env=env, cwd=props.get("WORKING_DIRECTORY"),
                                         stdin=subprocess.DEVNULL, capture_output=True,
                                         text=True, timeout=600)
                    said = res.stdout + res.stderr
                    self.assertEqual(res.returncode, props.get("SKIP_RETURN_CODE"),
                                     f"status {res.returncode}, not a skip:\n{said[-3000:]}")
                    named = "|".join(re.escape(tool) for tool in hidden)
                    self.assertRegex(said, rf"SKIPPED: .*\b({named}) is not installed",
                                     "the skip does not name the missing tool")

    def test_no_x_server_no_tools(self):
        self.check_all_skip({"Xvfb", "xdotool", "xwd", "valgrind"})

    def test_x_server_but_no_xdotool(self):
        # The X server starts and must be stopped again when the program's
        # driver is found missing.
        if not shutil.which("Xvfb"):
            self.skipTest("Xvfb is not installed (see scripts/install-test-deps)")
        self.check_all_skip({"xdotool"})


def main():
    global CTEST, BUILD_DIR
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--ctest", required=True)
    parser.add_argument("--build-dir", required=True)
    args, rest = parser.parse_known_args()
    CTEST, BUILD_DIR = args.ctest, args.build_dir
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)


if __name__ == "__main__":
    main()
