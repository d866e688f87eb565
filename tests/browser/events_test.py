"""What the page takes from the browser and what it leaves to it, and the
ways its program still starts, in headless Chromium and Firefox ESR.

Run by CTest as:  events_test.py --engine ENGINE --tools DIR --site DIR [TestCase ...]

The cases share browser_test.py's page test and command line. Keys and
context menus are judged as they leave the page (a listener on the window,
after the page's own): whether the page prevented the browser's default.
The worker's faults are planted by the server (harness.page.WORKER_FAULTS).
"""

import os

import harness
from harness.page import with_fault

# browser_test.py, beside this file, by its path: it is a script, not a package.
pages = harness.load_script(
    "browser_test", os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser_test.py"))


class TestBrowserDefaults(pages.PageTest):
    def prevented(self, kind, key=""):
        """Whether the page prevented the default of the last such event."""
        events = [e for e in self.driver.defaults() if e[0] == kind and (not key or e[1] == key)]
        self.assertTrue(events, f"no {kind} {key} seen")
        return events[-1][3]

    def test_keys_the_program_takes_and_those_it_leaves(self):
        self.wait_for_state("running")
        self.driver.watch_defaults()
        # A key of the program's: taken.
        self.driver.key("x")
        harness.wait_until(lambda: any(e[1] == "x" for e in self.driver.defaults()),
                           harness.STEP_TIMEOUT, what="the x key")
        self.assertTrue(self.prevented("keydown", "x"))
        # Held with Ctrl: the browser's, and nothing to the program (Ctrl+A
        # is not a pause).
        self.driver.chord("Control", "a")
        harness.wait_until(lambda: any(e[1] == "a" for e in self.driver.defaults()),
                           harness.STEP_TIMEOUT, what="Ctrl+A")
        self.assertFalse(self.prevented("keydown", "a"), "Ctrl+A taken from the browser")
        self.assertEqual(self.driver.state()["status"], "running")
        # Tab still moves the focus, from the canvas to the first button.
        self.driver.focus("#canvas")
        self.driver.key("Tab")
        harness.wait_until(lambda: self.driver.state()["focused"] == "pause",
                           harness.STEP_TIMEOUT, what="the focus on Pause after Tab")
        self.assertFalse(self.prevented("keydown", "Tab"))
        self.assert_console_clean()

    def test_the_canvas_has_no_context_menu_and_the_rest_of_the_page_has(self):
        self.wait_for_state("running")
        self.driver.watch_defaults()
        for selector, taken in (("#canvas", True), ("#title", False)):
            with self.subTest(on=selector):
                seen = len(self.driver.defaults())
                self.driver.click(selector, button="right")
                harness.wait_until(lambda: len(self.driver.defaults()) > seen,
                                   harness.STEP_TIMEOUT, what=f"a context menu on {selector}")
                self.assertEqual(self.prevented("contextmenu"), taken)
        self.assert_console_clean()


class TestWhereTheProgramRuns(pages.PageTest):
    """Without a worker that can draw WebGL 2, the program runs on the
    page's thread; a worker that starts but finds no WebGL 2 passes the
    program's own words to the page."""

    def setUp(self):
        self.driver = pages.new_browser()
        self.addCleanup(lambda: self.driver.close())

    def test_on_the_pages_thread_without_a_worker_that_draws(self):
        for fault in ("noworker", "nowebgl"):
            with self.subTest(fault=fault):
                self.driver.open(with_fault(pages.URL, fault))
                state = self.wait_for_state("running")
                self.assertEqual(state["thread"], "page")
                self.running()
                self.driver.key("a")
                self.wait_for_state("paused")

    def test_the_programs_standard_error_reaches_the_status(self):
        self.driver.open(with_fault(pages.URL, "nowebglatstart"), wait=False)
        state = self.wait_for_state("ended", "failed")
        self.assertEqual(state["thread"], "worker")
        self.assertEqual(state["status"], "ended", state["statusText"])
        self.assertIn("exit status 1", state["statusText"])
        self.assertIn("flakefall: this browser has no WebGL 2", state["statusText"])


if __name__ == "__main__":
    pages.main()
