"""scripts/test-summary, run on small records made here: what it counts, which
skips it accepts, and when it fails the run. Each case plants what the
summary guards against (an unexpected skip, a failed test, a stage that
stopped) and fails if the summary lets it pass.

    test_summary_test.py SCRIPT EXPECTED_SKIPS
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = None
PROJECT_LIST = None

LIST = textwrap.dedent("""\
    # stage\ttest\tcause\treason
    web\tKeyboardDeathTest.*\t*no fork*\tno fork under Node.js
    default\twindow.upright_edges\t*drops long lines*\tthe renderer drops long lines
    slow\t-\tleft out*\tleft out on purpose
    """)


def junit(*cases):
    """A CTest JUnit record; each case is (name, status, skipped message or
    None, output)."""
    body = []
    for name, status, message, output in cases:
        skipped = f'<skipped message="{message}"/>' if message is not None else ""
        failure = '<failure message=""/>' if status == "fail" else ""
        body.append(f'<testcase name="{name}" classname="{name}" time="0" status="{status}">'
                    f"{skipped}{failure}<system-out>{output}</system-out></testcase>")
    return '<?xml version="1.0"?><testsuite name="(empty)">' + "".join(body) + "</testsuite>"


PASS = ("unit.a", "run", None, "")


class Run:
    """A results folder as scripts/test-all fills it."""

    def __init__(self, folder):
        self.folder = folder
        self.stages = []

    def stage(self, name, status=0, seconds=1, xml=None, log=None):
        os.makedirs(os.path.join(self.folder, name), exist_ok=True)
        self.stages.append(f"{name}\t{status}\t{seconds}")
        for file, text in (("default.xml", xml), ("log", log)):
            if text:
                with open(os.path.join(self.folder, name, file), "w") as f:
                    f.write(text)

    def skipped_stage(self, name, reason):
        self.stages.append(f"{name}\tskipped\t{reason}")

    def summarise(self, ci, skip_list=LIST):
        with open(os.path.join(self.folder, "stages.tsv"), "w") as f:
            f.write("".join(line + "\n" for line in self.stages))
        listed = os.path.join(self.folder, "expected-skips.tsv")
        with open(listed, "w") as f:
            f.write(skip_list)
        env = {k: v for k, v in os.environ.items() if k != "CI"}
        if ci:
            env["CI"] = "1"
        res = subprocess.run([sys.executable, SCRIPT, self.folder, listed], env=env,
                             capture_output=True, text=True, timeout=60)
        return res.returncode, res.stdout, res.stderr


class SummaryTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.run_ = Run(scratch.name)

    def last_line(self, out):
        return out.rstrip("\n").splitlines()[-1]

    def test_skips_are_judged_by_stage_test_and_cause_only_when_ci_is_set(self):
        death = ("KeyboardDeathTest.QExitsWithStatus255", "notrun", "SKIP_REGULAR_EXPRESSION_MATCHED",
                 "x.cpp:1: Skipped\nno death tests here (no fork)\n\n[  SKIPPED ] 1 test")
        edges = ("window.upright_edges", "notrun", "SKIP_RETURN_CODE=77",
                 "SKIPPED: TestUprightEdges: the renderer drops long lines: GL_RENDERER llvmpipe")
        no_display = ("window.upright_edges", "notrun", "SKIP_RETURN_CODE=77",
                      "SKIPPED: TestUprightEdges: no display")
        # (what, stage, skipped test, CI, exit status, text the output must hold)
        cases = [
            ("listed for the stage", "web", death, True, 0, "expected: no fork under Node.js"),
            ("listed for another stage", "default", death, True, 1,
             "not on the list of expected skips"),
            ("listed for its cause, on any machine", "default", edges, True, 0,
             "expected: the renderer drops long lines"),
            ("the same test skipped for another cause", "default", no_display, True, 1,
             "CI is set, so the run fails"),
            ("unlisted without CI", "default", no_display, False, 0, "a CI run would fail"),
        ]
        for what, stage, skipped, ci, status, text in cases:
            with self.subTest(what):
                self.setUp()
                self.run_.stage(stage, xml=junit(PASS, skipped))
                code, out, err = self.run_.summarise(ci)
                self.assertEqual(code, status, out + err)
                self.assertIn(text, out)
                self.assertEqual(self.last_line(out), "1 passed, 0 failed, 1 skipped")

    def test_a_stage_skipped_for_a_cause_is_judged_by_it(self):
        # test-all records a stage it could not run (a missing cross
        # compiler) as skipped with the tool's name, never as passed.
        self.run_.stage("default", xml=junit(PASS))
        self.run_.skipped_stage("arm64", "no cross compiler aarch64-linux-gnu-g++")
        code, out, _ = self.run_.summarise(ci=True)
        self.assertEqual(code, 1, out)
        self.assertRegex(out, r"skipped +\(the whole stage\)\n +why: no cross compiler")
        self.assertEqual(self.last_line(out), "1 passed, 0 failed, 1 skipped")

    def test_each_skip_shows_the_reason_it_printed(self):
        self.run_.stage("web", xml=junit(
            ("KeyboardDeathTest.Q", "notrun", "SKIP_REGULAR_EXPRESSION_MATCHED",
             "[ RUN      ] KeyboardDeathTest.Q\nx.cpp:301: Skipped\nno death tests here (no fork)\n"
             "\n[  SKIPPED ] KeyboardDeathTest.Q (0 ms)\n"),
            ("window.axes", "notrun", "SKIP_RETURN_CODE=77",
             "starting\nSKIPPED: TestAxes: no display\n"),
            ("lint.clang_format", "notrun", "SKIP_RETURN_CODE=77",
             "SKIPPED: clang-format is not installed (package clang-format)\n")))
        code, out, _ = self.run_.summarise(ci=False)
        self.assertRegex(out, r"KeyboardDeathTest\.Q\n +why: no death tests here \(no fork\)\n")
        self.assertRegex(out, r"window\.axes\n +why: TestAxes: no display\n")
        self.assertRegex(out, r"lint\.clang_format\n +why: clang-format is not installed")
        self.assertEqual(self.last_line(out), "0 passed, 0 failed, 3 skipped")

    def test_what_ctest_could_not_run_is_a_failure_not_a_skip(self):
        # Judged from the records, whatever status the stage ended with.
        for status in (8, 0):
            with self.subTest(status=status):
                self.setUp()
                self.run_.stage("default", status=status, xml=junit(
                    PASS, ("unit.gone", "notrun", "Unable to find executable", "Unable to find executable"),
                    ("unit.broken", "fail", None, "oops")))
                code, out, _ = self.run_.summarise(ci=False)
                self.assertEqual(code, 1)
                self.assertEqual(self.last_line(out), "1 passed, 2 failed, 0 skipped")

    def test_a_stage_that_stops_before_its_tests_fails_the_run(self):
        self.run_.stage("default", xml=junit(PASS))
        self.run_.stage("asan", status=2)  # its build failed: no record at all
        code, out, _ = self.run_.summarise(ci=False)
        self.assertEqual(code, 1)
        self.assertIn("(the stage's commands)", out)
        self.assertEqual(self.last_line(out), "1 passed, 1 failed, 0 skipped")

    def test_a_stage_of_one_command_counts_as_one_test(self):
        # 77 is a skip with the reason its log gives, judged like any skip;
        # without a log to give one, it is a failure like any other status.
        # (stage, exit status, its log, the summary's exit status under CI, text, the last line)
        for stage, status, log, code_wanted, text, last in (
                ("package-arm64", 0, "made it\n", 0, "", "1 passed, 0 failed, 0 skipped"),
                ("package-arm64", 1, "package-arch: FAILED\n", 1, "exit status 1",
                 "0 passed, 1 failed, 0 skipped"),
                ("package-arm64", 77, "started\npackage-arch: SKIPPED: needs root\nthe end\n", 1,
                 "why: needs root", "0 passed, 0 failed, 1 skipped"),
                ("slow", 77, "slow: SKIPPED: left out here\n", 0, "expected: left out on purpose",
                 "0 passed, 0 failed, 1 skipped"),
                ("slow", 77, None, 1, "exit status 77", "0 passed, 1 failed, 0 skipped")):
            with self.subTest(stage=stage, status=status, log=log):
                self.setUp()
                self.run_.stage(stage, status=status, log=log)
                code, out, _ = self.run_.summarise(ci=True)
                self.assertEqual(code, code_wanted, out)
                self.assertIn(text, out)
                self.assertEqual(self.last_line(out), last)

    def test_a_stage_left_out_is_one_skip_judged_like_a_test(self):
        for stage, reason, status in (("slow", "left out here", 0),
                                      ("web", "left out here", 1),
                                      ("slow", "named in FLAKEFALL_SKIP_STAGES", 1)):
            with self.subTest(stage=stage, reason=reason):
                self.setUp()
                self.run_.stage("default", xml=junit(PASS))
                self.run_.skipped_stage(stage, reason)
                code, out, _ = self.run_.summarise(ci=True)
                self.assertEqual(code, status, out)
                self.assertIn(f"stage {stage} (not run): 0 passed, 0 failed, 1 skipped", out)
                self.assertEqual(self.last_line(out), "1 passed, 0 failed, 1 skipped")

    def test_the_projects_own_list_expects_the_skips_the_project_makes(self):
        with open(PROJECT_LIST) as f:
            listed = f.read()
        # As tests/window/window_test.py reports a renderer that drops long
        # lines, on whichever machine that renderer is.
        edges = ("window.upright_edges", "notrun", "SKIP_RETURN_CODE=77",
                 "SKIPPED: window_test.TestUprightEdges.test_upright_edges: the renderer drops "
                 "long lines, so the box's upright edges cannot show: GL_RENDERER llvmpipe "
                 "(LLVM 19.1.7, 256 bits), GL_VERSION 4.5 Mesa 25.0.7 (see Known issues in README.md)")
        self.run_.stage("default", xml=junit(PASS, edges))
        self.run_.skipped_stage("package-arm64", "not run in the debian13 root (scripts/test-debian 13): "
                                                 ".ci/run makes the package's root beside it")
        code, out, err = self.run_.summarise(ci=True, skip_list=listed)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.last_line(out), "1 passed, 0 failed, 2 skipped")

    def test_a_malformed_list_is_refused(self):
        self.run_.stage("default", xml=junit(PASS))
        code, _, err = self.run_.summarise(ci=True, skip_list="web\tonly two fields\n")
        self.assertNotEqual(code, 0)
        self.assertIn("four tab-separated fields", err)


class ListRules(unittest.TestCase):
    """The list of expected skips is refused when a row would forgive more
    than one stage's skips for one cause."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.run_ = Run(scratch.name)
        self.run_.stage("default", xml=junit(PASS))

    def test_a_row_for_any_stage_or_any_cause_is_refused(self):
        # (stage, cause, the words of the refusal)
        for stage, cause, refusal in (("*", "*no fork*", "the stage must be one stage's name"),
                                      ("a*", "*no fork*", "the stage must be one stage's name"),
                                      ("web?", "*no fork*", "the stage must be one stage's name"),
                                      ("[dw]eb", "*no fork*", "the stage must be one stage's name"),
                                      ("web", "*", "the cause must name the reason's words"),
                                      ("web", "*?*", "the cause must name the reason's words"),
                                      ("web", "* [!x]*", "the cause must name the reason's words")):
            with self.subTest(stage=stage, cause=cause):
                row = f"{stage}\tKeyboardDeathTest.*\t{cause}\tplanted\n"
                code, _, err = self.run_.summarise(ci=False, skip_list=LIST + row)
                self.assertNotEqual(code, 0, err)
                self.assertIn(refusal, err)

    def test_the_projects_own_list_names_stages_that_exist(self):
        test_all = os.path.join(os.path.dirname(SCRIPT), "test-all")
        stages = subprocess.run(["bash", test_all, "--list-stages"], capture_output=True, text=True,
                                check=True, timeout=60).stdout.split()
        self.assertIn("default", stages)
        with open(PROJECT_LIST) as f:
            rows = [line.split("\t") for line in f if line.strip() and not line.startswith("#")]
        self.assertTrue(rows)
        for row in rows:
            self.assertIn(row[0], stages, row)
        code, out, err = self.run_.summarise(ci=True, skip_list="".join("\t".join(r) for r in rows))
        self.assertEqual(code, 0, out + err)


if __name__ == "__main__":
    SCRIPT, PROJECT_LIST = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
