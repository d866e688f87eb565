"""scripts/test-all's own verdicts: an architecture whose cross compiler or
emulator is missing (planted by leaving the tool off the PATH) is reported
skipped, naming the tool, never passed; and the architectures it runs are
the ones cmake/toolchains/ holds, each with its workflow preset.

    test_all_test.py SOURCE_DIR
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = None


def toolchain_value(arch, name):
    with open(os.path.join(SOURCE, "cmake", "toolchains", f"{arch}.cmake")) as f:
        return re.search(rf"^set\({name} (\S+)\)$", f.read(), re.MULTILINE)[1]


def architectures():
    """As test-all reads them: each toolchain file that sets a triplet."""
    folder = os.path.join(SOURCE, "cmake", "toolchains")
    found = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name)) as f:
            if re.search(r"^set\(FLAKEFALL_TRIPLET ", f.read(), re.MULTILINE):
                found.append(name[:-len(".cmake")])
    return found


class TestAll(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name

    def path_without(self, *tools):
        """A PATH of links to every program on the PATH but the named ones."""
        bin_dir = os.path.join(self.scratch, "bin")
        os.makedirs(bin_dir)
        for folder in os.environ["PATH"].split(os.pathsep):
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                link, target = os.path.join(bin_dir, name), os.path.join(folder, name)
                if name not in tools and not os.path.lexists(link) and os.access(target, os.X_OK):
                    os.symlink(target, link)
        return bin_dir

    def run_test_all(self, *stages, path, ci):
        env = dict(os.environ, PATH=path, FLAKEFALL_TEST_ALL_RESULTS=os.path.join(self.scratch, "results"))
        env.pop("FLAKEFALL_SKIP_STAGES", None)
        env.pop("CI", None)
        if ci:
            env["CI"] = "1"
        res = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "test-all"), "--no-install", *stages],
                             env=env, capture_output=True, text=True, timeout=120)
        return res.returncode, res.stdout + res.stderr

    def test_an_architecture_without_its_tools_is_skipped_not_passed(self):
        triplet, qemu = toolchain_value("arm64", "FLAKEFALL_TRIPLET"), toolchain_value("arm64", "FLAKEFALL_QEMU")
        compiler = f"{triplet}-g++"
        # (planted missing tool, the reason's words when the rest is there)
        for missing, reason in ((compiler, f"no cross compiler {compiler}"),
                                (qemu, f"no emulator {qemu}")):
            for ci, status in ((False, 0), (True, 1)):
                with self.subTest(missing=missing, ci=ci):
                    self.setUp()
                    code, out = self.run_test_all("arm64", path=self.path_without(missing), ci=ci)
                    self.assertEqual(code, status, out)
                    self.assertIn("SKIPPED stage arm64: ", out)
                    if missing == qemu and "no cross compiler" in out:
                        continue  # this machine lacks the compiler too
                    self.assertIn(reason, out)
                    self.assertEqual(out.rstrip("\n").splitlines()[-1], "0 passed, 0 failed, 1 skipped")

    def test_a_stage_whose_workflow_fails_fails_the_run(self):
        # A cmake whose workflows all fail before any test has run (a broken
        # configure or build): the stage fails, though it recorded no test.
        path = self.path_without("cmake")
        real = shutil.which("cmake")
        with open(os.path.join(path, "cmake"), "w") as f:
            f.write(f'#!/bin/sh\n[ "$1" = --workflow ] && exit 1\nexec {real} "$@"\n')
        os.chmod(os.path.join(path, "cmake"), 0o755)
        code, out = self.run_test_all("debug", path=path, ci=False)
        self.assertEqual(code, 1, out)
        self.assertIn("test-all: stage debug FAILED (exit status 1)", out)
        self.assertIn("(the stage's commands)", out)
        self.assertEqual(out.rstrip("\n").splitlines()[-1], "0 passed, 1 failed, 0 skipped")

    def test_every_toolchain_has_its_workflow_and_no_other(self):
        with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
            presets = json.load(f)
        cross = sorted(p["name"] for p in presets["configurePresets"] if p.get("inherits") == "cross")
        workflows = [p["name"] for p in presets["workflowPresets"]]
        self.assertTrue(architectures())
        self.assertEqual(cross, architectures())
        for arch in architectures():
            self.assertIn(arch, workflows)

    def test_an_unknown_stage_is_refused(self):
        code, out = self.run_test_all("no-such-stage", path=os.environ["PATH"], ci=False)
        self.assertEqual(code, 2)
        self.assertIn("architectures default asan", out)


if __name__ == "__main__":
    import sys
    SOURCE = sys.argv.pop(1)
    unittest.main()
