"""scripts/test-summary, run on small records made here: what it counts, which
skips it accepts, and when it fails the run.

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
    # stage\ttest\twhere\treason
    web\tKeyboardDeathTest.*\t*\tno fork under Node.js
    default\twindow.upright_edges\tdebian13\tthe renderer drops long lines
    slow\t-\t*\tleft out on purpose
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

    def stage(self, name, status=0, seconds=1, xml=None, checks=()):
        os.makedirs(os.path.join(self.folder, name), exist_ok=True)
        self.stages.append(f"{name}\t{status}\t{seconds}")
        if xml:
            with open(os.path.join(self.folder, name, "ctest-1.xml"), "w") as f:
                f.write(xml)
        for check, check_status, output in checks:
            log = os.path.join(self.folder, name, check + ".log")
            with open(log, "w") as f:
                f.write(output)
            with open(os.path.join(self.folder, name, "checks.tsv"), "a") as f:
                f.write(f"{check}\t{check_status}\t{log}\n")

    def skipped_stage(self, name, reason):
        self.stages.append(f"{name}\tskipped\t{reason}")

    def summarise(self, ci, where="", skip_list=LIST):
        with open(os.path.join(self.folder, "stages.tsv"), "w") as f:
            f.write("".join(line + "\n" for line in self.stages))
        listed = os.path.join(self.folder, "expected-skips.tsv")
        with open(listed, "w") as f:
            f.write(skip_list)
        env = {k: v for k, v in os.environ.items() if k not in ("CI", "FLAKEFALL_WHERE")}
        if ci:
            env["CI"] = "1"
        if where:
            env["FLAKEFALL_WHERE"] = where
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

    def test_skips_are_judged_by_stage_and_place_only_when_ci_is_set(self):
        death = ("KeyboardDeathTest.QExitsWithStatus255", "notrun", "SKIP_REGULAR_EXPRESSION_MATCHED",
                 "x.cpp:1: Skipped\nno death tests here (no fork)\n\n[  SKIPPED ] 1 test")
        edges = ("window.upright_edges", "notrun", "SKIP_RETURN_CODE=77",
                 "SKIPPED: TestUprightEdges: llvmpipe drops long lines")
        # (what, stages, CI, where, exit status, text the output must hold)
        cases = [
            ("listed for the stage, anywhere", [("web", [PASS, death])], True, "", 0,
             "expected: no fork under Node.js"),
            ("listed for another stage", [("default", [PASS, death])], True, "", 1,
             "not on the list of expected skips"),
            ("listed for another place", [("default", [PASS, edges])], True, "", 1,
             "CI is set, so the run fails"),
            ("listed for this place", [("default", [PASS, edges])], True, "debian13", 0,
             "expected: the renderer drops long lines"),
            ("unlisted without CI", [("default", [PASS, edges])], False, "", 0,
             "a CI run would fail"),
        ]
        for what, stages, ci, where, status, text in cases:
            with self.subTest(what):
                self.setUp()
                for name, tests in stages:
                    self.run_.stage(name, xml=junit(*tests))
                code, out, err = self.run_.summarise(ci, where)
                self.assertEqual(code, status, out + err)
                self.assertIn(text, out)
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
        self.run_.stage("default", status=8, xml=junit(
            PASS, ("unit.gone", "notrun", "Unable to find executable", "Unable to find executable"),
            ("unit.broken", "fail", None, "oops")))
        code, out, _ = self.run_.summarise(ci=False)
        self.assertEqual(code, 1)
        self.assertEqual(self.last_line(out), "1 passed, 2 failed, 0 skipped")

    def test_checks_count_as_one_test_each(self):
        self.run_.stage("builds", status=1, checks=[
            ("compare-builds", 77, "compare-builds: SKIPPED: the Clang build, as clang++ is "
                                   "not installed (package clang); GCC and -O0 agree (3 s)\n"),
            ("architectures", 1, "qemu: failed\n")])
        code, out, _ = self.run_.summarise(ci=False)
        self.assertEqual(code, 1)
        self.assertIn("the Clang build, as clang++ is not installed", out)
        self.assertRegex(out, r"failed +architectures\n +why: exit status 1, log ")
        self.assertEqual(self.last_line(out), "0 passed, 1 failed, 1 skipped")

    def test_a_stage_that_stops_before_its_tests_fails_the_run(self):
        self.run_.stage("default", xml=junit(PASS))
        self.run_.stage("asan", status=2)  # its build failed: no record at all
        code, out, _ = self.run_.summarise(ci=False)
        self.assertEqual(code, 1)
        self.assertIn("(the stage's commands)", out)
        self.assertEqual(self.last_line(out), "1 passed, 1 failed, 0 skipped")

    def test_a_stage_left_out_is_one_skip_judged_like_a_test(self):
        for stage, status in (("slow", 0), ("web", 1)):
            with self.subTest(stage):
                self.setUp()
                self.run_.stage("default", xml=junit(PASS))
                self.run_.skipped_stage(stage, "named in FLAKEFALL_SKIP_STAGES")
                code, out, _ = self.run_.summarise(ci=True)
                self.assertEqual(code, status, out)
                self.assertIn(f"stage {stage}: not run: 0 passed, 0 failed, 1 skipped", out)
                self.assertEqual(self.last_line(out), "1 passed, 0 failed, 1 skipped")

    def test_the_projects_own_list_reads(self):
        with open(PROJECT_LIST) as f:
            listed = f.read()
        self.run_.stage("default", xml=junit(PASS))
        code, out, err = self.run_.summarise(ci=True, skip_list=listed)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.last_line(out), "1 passed, 0 failed, 0 skipped")

    def test_a_malformed_list_is_refused(self):
        self.run_.stage("default", xml=junit(PASS))
        code, _, err = self.run_.summarise(ci=True, skip_list="web\tonly two fields\n")
        self.assertNotEqual(code, 0)
        self.assertIn("four tab-separated fields", err)


if __name__ == "__main__":
    SCRIPT, PROJECT_LIST = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
