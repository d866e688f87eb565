"""The package's smoke check (tests/package/smoke) passes the program and
fails each fault it is there to see: an X server that does not start, a
program that opens no window, and one that ends with another status on q.

    smoke_test.py --smoke SMOKE --program PROGRAM
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import harness

ARGS = None


class TestSmoke(unittest.TestCase):
    def run_smoke(self, *command, path=None):
        env = dict(os.environ, PATH=path or os.environ["PATH"])
        env.pop("DISPLAY", None)
        return subprocess.run(["sh", ARGS.smoke, *command], env=env, capture_output=True,
                              text=True, timeout=300)

    def test_the_program_passes_and_each_fault_fails(self):
        run = self.run_smoke(ARGS.program)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("quit with 255 after q", run.stdout)
        with tempfile.TemporaryDirectory() as fakes:
            # An Xvfb that ends at once, found first on PATH.
            xvfb = os.path.join(fakes, "Xvfb")
            with open(xvfb, "w") as f:
                f.write("#!/bin/sh\necho 'no screens' >&2\nexit 1\n")
            os.chmod(xvfb, stat.S_IRWXU)
            faults = [
                ("no window", ["true"], None, "FAILED: no window on :"),
                ("another status", ["sh", "-c", f"'{ARGS.program}'; exit 0"], None,
                 "FAILED: the program ended with 0 after q, not 255"),
                ("no X server", [ARGS.program], fakes + os.pathsep + os.environ["PATH"],
                 "FAILED: Xvfb did not start"),
            ]
            for name, command, path, said in faults:
                with self.subTest(name):
                    run = self.run_smoke(*command, path=path)
                    self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                    self.assertIn(said, run.stdout)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--smoke", required=True)
    parser.add_argument("--program", required=True)
    ARGS = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            harness.skip(f"{tool} is not installed (see scripts/install-test-deps)")
    unittest.main(argv=[sys.argv[0], "-v"])


if __name__ == "__main__":
    main()
