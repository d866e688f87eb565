"""scripts/test-all's own verdicts: an architecture whose cross compiler or
emulator is missing (planted by leaving the tool off the PATH) is reported
skipped, naming the tool, never passed; the stages it runs are exactly the
workflows CMake lists, then the package; every stage's records are judged;
and a failed package stage fails the run. The last three run a copy of the
scripts beside a stand-in cmake and package-arch that plant the fault.

    test_all_test.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

SOURCE = None


def toolchains():
    """{arch: (triplet, emulator)}, as CMake reads the toolchain files."""
    out = subprocess.run(["cmake", "-P", os.path.join(SOURCE, "scripts", "lib", "toolchains.cmake")],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    return {arch: (triplet, qemu) for arch, triplet, qemu in (line.split() for line in out.splitlines())}


# A stand-in cmake: it lists the workflows in $WORKFLOWS, records each
# workflow it is asked to run in $CALLS and writes that stage's JUnit record
# (a skipped test where $SKIP_IN names the stage), and hands the rest
# (cmake -P) to the real cmake.
STAND_IN_CMAKE = textwrap.dedent("""\
    #!/bin/sh
    case "$1 $2" in
    "--workflow --list-presets")
        printf 'Available workflow presets:\\n\\n'
        for w in $WORKFLOWS; do printf '  "%s" - planted\\n' "$w"; done
        exit 0 ;;
    "--workflow --preset")
        echo "$3" >>"$CALLS"
        mkdir -p build-test-all
        if [ "$3" = "$SKIP_IN" ]; then
            case='<testcase name="planted.skip" status="notrun"><skipped message="SKIP_RETURN_CODE=77"/><system-out>SKIPPED: planted</system-out></testcase>'
        else
            case='<testcase name="planted.pass" status="run"></testcase>'
        fi
        echo "<testsuite>$case</testsuite>" >"build-test-all/$3-tests.xml"
        exit 0 ;;
    "--preset "*|"--build "*) exit 0 ;;
    esac
    exec {real} "$@"
    """)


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
        triplet, qemu = toolchains()["arm64"]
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
            f.write(f'#!/bin/sh\n[ "$1 $2" = "--workflow --preset" ] && exit 1\nexec {real} "$@"\n')
        os.chmod(os.path.join(path, "cmake"), 0o755)
        code, out = self.run_test_all("debug", path=path, ci=False)
        self.assertEqual(code, 1, out)
        self.assertIn("test-all: stage debug FAILED (exit status 1)", out)
        self.assertIn("(the stage's commands)", out)
        self.assertEqual(out.rstrip("\n").splitlines()[-1], "0 passed, 1 failed, 0 skipped")

    def test_every_toolchain_has_its_stage(self):
        stages = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "test-all"), "--list-stages"],
                                capture_output=True, text=True, check=True, timeout=60).stdout.split()
        self.assertTrue(toolchains())
        for arch in toolchains():
            self.assertIn(arch, stages)

    def planted_tree(self, package_arch=None):
        """A copy of what test-all runs from, with a stand-in package-arch
        (a shell body) where given, and a PATH whose cmake is the stand-in."""
        tree = os.path.join(self.scratch, "tree")
        for part in ("scripts", os.path.join("cmake", "toolchains")):
            shutil.copytree(os.path.join(SOURCE, part), os.path.join(tree, part))
        os.makedirs(os.path.join(tree, "tests"))
        shutil.copy(os.path.join(SOURCE, "tests", "expected-skips.tsv"), os.path.join(tree, "tests"))
        if package_arch is not None:
            with open(os.path.join(tree, "scripts", "package-arch"), "w") as f:
                f.write("#!/bin/sh\n" + package_arch)
        bin_dir = os.path.join(self.scratch, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "cmake"), "w") as f:
            f.write(STAND_IN_CMAKE.replace("{real}", shutil.which("cmake")))
        os.chmod(os.path.join(bin_dir, "cmake"), 0o755)
        # The clang stage runs where clang++ is; a packager's root has none.
        with open(os.path.join(bin_dir, "clang++"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bin_dir, "clang++"), 0o755)
        return tree, bin_dir + os.pathsep + os.environ["PATH"]

    def run_planted(self, tree, path, *stages, ci, **env):
        calls = os.path.join(self.scratch, "calls")
        env = dict(os.environ, PATH=path, CALLS=calls, **env)
        for name in ("CI", "FLAKEFALL_SKIP_STAGES", "FLAKEFALL_TEST_ALL_RESULTS"):
            env.pop(name, None)
        if ci:
            env["CI"] = "1"
        res = subprocess.run(["bash", os.path.join(tree, "scripts", "test-all"), "--no-install", *stages],
                             env=env, capture_output=True, text=True, timeout=120)
        ran = []
        if os.path.exists(calls):
            with open(calls) as f:
                ran = f.read().split()
        return res.returncode, res.stdout + res.stderr, ran

    def test_the_stages_are_the_workflows_cmake_lists_then_the_package(self):
        # A list with a workflow no project has and without most of the
        # project's: a second list in the script would show as a difference.
        for args, stages, archs in (((), ["default", "zz-planted", "arm64", "package-arm64"], ["arm64"]),
                                    (("architectures",), ["arm64"], ["arm64"])):
            with self.subTest(args=args):
                self.setUp()
                tree, path = self.planted_tree(package_arch='echo "package-arch: planted"\n')
                code, out, ran = self.run_planted(tree, path, *args, ci=False,
                                                  WORKFLOWS="default zz-planted arm64")
                self.assertEqual(code, 0, out)
                summary = out[out.index("test-all: summary"):]
                self.assertEqual([line.split()[1] for line in summary.splitlines() if line.startswith("stage ")],
                                 stages, out)
                # arm64 runs only where its cross tools are; then it is a workflow too.
                ran_archs = [a for a in archs if a in ran]
                self.assertEqual(ran, [s for s in stages if s not in archs + ["package-arm64"]] + ran_archs, out)

    def test_every_stages_records_are_judged_under_ci(self):
        for stage in ("default", "asan", "clang"):
            for ci, status in ((False, 0), (True, 1)):
                with self.subTest(skip_in=stage, ci=ci):
                    self.setUp()
                    tree, path = self.planted_tree()
                    code, out, _ = self.run_planted(tree, path, "default", "asan", "clang", ci=ci,
                                                    WORKFLOWS="default asan clang", SKIP_IN=stage)
                    self.assertEqual(code, status, out)
                    self.assertIn(f"{stage}: planted.skip", out)
                    self.assertEqual(out.rstrip("\n").splitlines()[-1], "2 passed, 0 failed, 1 skipped")

    def test_a_failed_or_skipped_package_is_not_a_pass(self):
        # (package-arch's body, CI, test-all's exit status, the last line)
        for body, ci, status, last in (
                ('echo "package-arch: FAILED: planted"; exit 1\n', False, 1, "0 passed, 1 failed, 0 skipped"),
                ('echo "package-arch: SKIPPED: planted"; exit 77\n', False, 0, "0 passed, 0 failed, 1 skipped"),
                ('echo "package-arch: SKIPPED: planted"; exit 77\n', True, 1, "0 passed, 0 failed, 1 skipped")):
            with self.subTest(body=body, ci=ci):
                self.setUp()
                tree, path = self.planted_tree(package_arch=body)
                code, out, _ = self.run_planted(tree, path, "package-arm64", ci=ci, WORKFLOWS="default")
                self.assertEqual(code, status, out)
                self.assertEqual(out.rstrip("\n").splitlines()[-1], last)

    def test_an_unknown_stage_is_refused(self):
        code, out = self.run_test_all("no-such-stage", path=os.environ["PATH"], ci=False)
        self.assertEqual(code, 2)
        self.assertIn("architectures default asan", out)


if __name__ == "__main__":
    import sys
    SOURCE = sys.argv.pop(1)
    unittest.main()
