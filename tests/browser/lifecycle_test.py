"""The page when no one looks at it, when its worker dies, zoomed, in forced
colours and under reduced motion, in headless Chromium and Firefox ESR.

Run by CTest as:  lifecycle_test.py --engine ENGINE --tools DIR --site DIR [TestCase ...]

The cases share browser_test.py's page test (a fresh browser for each, its
server, its skips) and its command line. A hidden page is another tab in
front of the page's; a frozen one (Chromium only) is frozen through the
DevTools protocol; a worker that dies is one the server plants a fault in
(harness.page.WORKER_FAULTS). A zoomed desktop window is its size in CSS
pixels at the zoom's pixel ratio: 1280 x 800 at 200 % is 640 x 400 at ratio 2.
"""

import os

import harness
from harness.page import serve, with_fault
from harness.scene import coloured_flakes

# browser_test.py, beside this file, by its path: it is a script, not a package.
pages = harness.load_script(
    "browser_test", os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser_test.py"))

PAUSE = pages.button("a")


def chromium_only(test, what):
    if pages.ENGINE != "chromium":
        test.skipTest(f"{what}: only Chromium's DevTools protocol can do it")


class LifecycleTest(pages.PageTest):
    def pressed(self):
        return {b["key"]: b["pressed"] for b in self.driver.state()["buttons"]}

    def wait_unseen(self):
        """Until the program has taken in that no one sees it: from then on
        it draws nothing, so any frame counted after it is a fault. Gives
        the frames so far."""
        harness.wait_until(lambda: self.driver.state()["seen"] == "0", harness.STEP_TIMEOUT,
                           what="the program told it is not seen")
        return self.driver.frames()

    def assert_drew_nothing_unseen(self, what):
        """Since watch_frames, seen again and drawing: the program took in
        that it was unseen, drew no frame from then until it was seen
        again, and numbered its frames one by one throughout, so it went on
        from the frame it left (the program says each in the order it
        happened, whenever the page hears of it)."""
        self.running()
        log = self.driver.watched_frames()
        self.assertIn("unseen", log, f"{what}: the program was never told it is unseen")
        numbers = [entry for entry in log if isinstance(entry, int)]
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))),
                         f"{what}: frames not numbered one by one: {log}")
        unseen = False
        for entry in log:
            if entry in ("seen", "unseen"):
                unseen = entry == "unseen"
            elif unseen:
                self.fail(f"{what}: frame {entry} drawn while unseen: {log}")

    def wait_for_pressed(self, key, value):
        return harness.wait_until(lambda: self.pressed()[key] == value, harness.STEP_TIMEOUT,
                                  what=f"the button of {key!r} pressed {value}")

    def assert_status_follows_keys(self):
        """While no frame is drawn: a, 2, 3 and a again show at once in the
        status and the buttons, and draw nothing."""
        frames = self.driver.frames()
        self.driver.key("a")
        self.assertIn("Paused", self.wait_for_state("paused")["statusText"])
        self.wait_for_pressed("a", "true")
        self.driver.key("2")
        self.wait_for_pressed("2", "true")
        self.assertEqual(self.pressed()["3"], "false")
        self.driver.key("3", "a")
        self.wait_for_state("running")
        self.wait_for_pressed("a", "false")
        self.assertEqual(self.pressed()["3"], "true")
        self.assertEqual(self.driver.frames(), frames, "frames drawn while out of sight")


class TestHidden(LifecycleTest):
    """Behind another tab the page draws nothing, is not paused, and goes on
    from the same frame."""

    def test_hidden_draws_nothing_and_goes_on_from_the_same_frame(self):
        self.wait_for_frames(self.driver.frames() + 5)
        self.driver.watch_frames()
        self.assertEqual(self.driver.hide(), "hidden")
        frames = self.wait_unseen()
        self.assert_status_follows_keys()
        self.assertEqual(self.driver.frames(), frames, "frames drawn while hidden")
        self.assertEqual(self.driver.state()["status"], "running")
        self.assertEqual(self.driver.show(), "visible")
        self.assert_drew_nothing_unseen("hidden")
        # Hidden was no pause: a still pauses and resumes.
        self.driver.key("a")
        self.wait_for_state("paused")
        self.driver.key("a")
        self.wait_for_state("running")
        self.assert_console_clean()

    def test_frozen_draws_nothing(self):
        chromium_only(self, "freezing a page")
        self.wait_for_frames(self.driver.frames() + 5)
        self.driver.watch_frames()
        # A browser freezes a page that has been hidden a while.
        self.driver.hide()
        self.driver.freeze()
        self.wait_unseen()
        self.driver.unfreeze()
        self.driver.show()
        # Back, it goes on from the frame it left, not from those the time
        # frozen would have drawn.
        self.assert_drew_nothing_unseen("frozen")
        self.assert_console_clean()

    def test_back_forward_cache_draws_nothing_while_away(self):
        self.wait_for_frames(self.driver.frames() + 30)
        self.driver.watch_frames()
        before, left, _, back = self.driver.away_and_back(
            pages.URL.replace("index.html", "page.css"))
        if left is None:
            # Not kept: loaded again, it starts from its first frames.
            self.assertLess(back, before, "came back neither from the cache nor anew")
        else:
            # Kept in the cache, it goes on from the frame it left, not from
            # those that the time away would have drawn.
            self.assert_drew_nothing_unseen("in the back/forward cache")


class TestScrolledAway(LifecycleTest):
    def test_status_follows_the_program_while_the_canvas_is_out_of_view(self):
        self.wait_for_frames(self.driver.frames() + 5)
        self.driver.watch_frames()
        self.driver.scroll(3000)
        self.wait_unseen()
        self.assert_status_follows_keys()
        self.driver.scroll(0)
        self.assert_drew_nothing_unseen("scrolled away")
        self.assert_console_clean()


class TestDeadWorker(LifecycleTest):
    """A worker that throws from a frame or ends itself: the page says the
    program stopped, and nothing is left to press."""

    def setUp(self):
        self.driver = pages.new_browser()
        self.addCleanup(lambda: self.driver.close())

    def test_a_throwing_frame_and_an_ended_worker(self):
        for fault, why in (("framethrows", "an error in its worker"),
                           ("workercloses", "its worker ended")):
            with self.subTest(fault=fault):
                self.driver.open(with_fault(pages.URL, fault))
                state = self.wait_for_state("failed")
                self.assertIn(f"The program stopped: {why}", state["statusText"])
                self.assertIn("reload the page", state["statusText"])
                self.assertEqual([b["disabled"] for b in state["buttons"]],
                                 [True] * len(pages.BUTTON_KEYS))
                # Both faults strike in frame 30 (harness.page.WORKER_FAULTS).
                self.assertEqual(state["frames"], 30)
                # A key does nothing more, and the status stays.
                self.driver.key("a")
                self.assertEqual(self.driver.state()["status"], "failed")


class TestPageZoom(LifecycleTest):
    """A desktop window of 1280 x 800 zoomed to 200 % and 400 %, and a
    window 320 CSS pixels wide: nothing scrolls sideways, and every part is
    whole and hit at its middle."""

    def setUp(self):
        self.driver = pages.new_browser()
        self.addCleanup(lambda: self.driver.close())

    def test_200_and_400_percent_and_320_pixels_wide(self):
        for width, height, scale in ((640, 400, 2), (320, 200, 4), (320, 640, 1)):
            with self.subTest(viewport=f"{width}x{height}", ratio=scale):
                self.driver.open(pages.URL, width=width, height=height, scale=scale)
                state = self.wait_for_state("running")
                layout = state["layout"]
                self.assertLessEqual(layout["scrollWidth"], width, "the page scrolls sideways")
                boxes = dict(canvas=layout["canvas"], status=layout["line"],
                             heading=layout["heading"],
                             **{"button " + b["label"]: b["box"] for b in state["buttons"]})
                for name, box in boxes.items():
                    self.assertGreaterEqual(box["left"], 0, name)
                    self.assertLessEqual(box["left"] + box["width"], width, name)
                    self.assertGreater(box["width"], 0, name)
                self.assertGreaterEqual(layout["canvas"]["width"], width * 0.8,
                                        "the canvas is as wide as the window allows")
                for b in state["buttons"]:
                    selector = pages.button({v: k for k, v in pages.BUTTON_KEYS.items()}[b["key"]])
                    self.assertTrue(self.driver.hit_at_centre(selector), b["label"])
                # A click on Pause's middle pauses, and another resumes.
                self.driver.click(PAUSE)
                self.wait_for_state("paused")
                self.driver.click(PAUSE)
                self.wait_for_state("running")
                self.assert_console_clean()


class TestSteadyButtons(LifecycleTest):
    """Pausing changes the status's words, not where the buttons are: a
    second tap at the same place resumes."""

    def setUp(self):
        self.driver = pages.new_browser()
        self.addCleanup(lambda: self.driver.close())

    def boxes(self):
        return [b["box"] for b in self.driver.state()["buttons"]]

    def test_portrait_and_landscape_phones(self):
        for width, height in ((390, 844), (844, 390)):
            with self.subTest(viewport=f"{width}x{height}"):
                self.driver.open(pages.URL, **dict(pages.PHONE, width=width, height=height))
                self.wait_for_state("running")
                before = self.boxes()
                self.driver.tap(PAUSE)
                self.wait_for_state("paused")
                self.assertEqual(self.boxes(), before, "the buttons moved as it paused")
                self.driver.tap(PAUSE)
                self.wait_for_state("running")
                self.assertEqual(self.boxes(), before, "the buttons moved as it resumed")
                self.assert_console_clean()


class TestForcedColours(LifecycleTest):
    def setUp(self):
        self.driver = pages.new_browser()
        self.addCleanup(lambda: self.driver.close())
        self.driver.open(pages.URL, forcedColors=True)

    def test_pressed_buttons_differ_from_the_others(self):
        self.wait_for_state("running")
        before = [b["box"] for b in self.driver.state()["buttons"]]
        self.driver.key("a")
        self.wait_for_pressed("a", "true")
        # Its mark takes no room: nothing moves as Pause is pressed.
        self.assertEqual([b["box"] for b in self.driver.state()["buttons"]], before)
        # Pressed: the view from the floor and Pause; not: the view from
        # above and One frame, of the same size and shape.
        for pressed, other in (("3", "2"), ("a", "space")):
            with self.subTest(pressed=pressed):
                on = self.driver.element_colour(pages.button(pressed))
                off = self.driver.element_colour(pages.button(other))
                self.assertGreater(sum(abs(a - b) for a, b in zip(on, off)), 60,
                                   f"pressed {on}, not pressed {off}")
        self.assert_console_clean()


class TestReducedMotionEveryTime(LifecycleTest):
    """Paused after exactly its first frame, with its own words, on every
    start: the first size waits for the pause, also from a worker slow to
    say that the program has run (the canvas is sized meanwhile)."""

    STARTS = (None, None, None, "slowstart", "slowstart")

    def setUp(self):
        self.driver = pages.new_browser()
        self.addCleanup(lambda: self.driver.close())

    def test_paused_after_frame_1_on_each_start(self):
        for start, fault in enumerate(self.STARTS):
            with self.subTest(start=start, fault=fault):
                self.driver.open(with_fault(pages.URL, fault) if fault else pages.URL,
                                 reducedMotion=True)
                state = self.wait_for_state("paused")
                self.assertIn("reduced motion", state["statusText"])
                # The worker's loop starts with the first size: after the a.
                sent = self.driver.worker_messages()
                names = [name for name, _ in sent]
                self.assertIn("size", names)
                self.assertLess(sent.index(("key", 97)), names.index("size"), sent)
                self.settled()
                self.assertEqual(self.driver.frames(), 1)
                self.assertTrue(*coloured_flakes(self.shoot()))
                self.assert_console_clean()


class TestDetails(LifecycleTest):
    def setUp(self):
        self.driver = pages.new_browser()
        self.addCleanup(lambda: self.driver.close())

    def test_q_on_a_focused_button_leaves_the_focus_on_the_canvas(self):
        self.driver.open(pages.URL)
        self.wait_for_state("running")
        self.driver.focus(PAUSE)
        self.driver.key("q")
        self.wait_for_state("ended")
        self.assertEqual(self.driver.state()["focused"], "canvas")
        self.assert_console_clean()

    def test_a_first_visit_asks_for_the_page_once(self):
        log = []
        with serve(pages.SITE, log=log) as url:
            self.driver.open(url)
            self.wait_for_state("running")
        self.assertEqual([p for p in log if p.startswith("/index.html")], ["/index.html"])

    def test_the_canvas_is_described_in_words(self):
        chromium_only(self, "reading the accessible description")
        self.driver.open(pages.URL)
        self.assertTrue(self.driver.description().startswith(
            "Keys, wherever the focus is on the page (on a button, space and Enter press it):"
            " space one frame"), self.driver.description())


if __name__ == "__main__":
    pages.main()
