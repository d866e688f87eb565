"""The web page in headless Chromium and headless Firefox.

Run by CTest as:  browser_test.py --engine ENGINE --tools DIR --site DIR [TestCase ...]
             and:  browser_test.py --prepare --tools DIR   (installs puppeteer-core into DIR)

Serves the built site on 127.0.0.1 (a free port) and drives Debian's
Chromium or Firefox ESR through the harness's Browser (harness/browser.py,
on this folder's driver.js and puppeteer-core, installed into the build tree
with npm ci from this folder's package-lock.json; it never downloads a
browser). Each test case opens the page in a fresh browser profile and fails
on any console error or warning, page error or Content-Security-Policy
violation; with FLAKEFALL_CHROMIUM_DISABLE_GPU=1 the test first learns what
Chromium says for a bare WebGL canvas and does not count those.

The scenarios the desktop window is checked for too (first picture, pause
and step, view from above, zoom, both views with the zoom, quit) are
harness.Scenarios, run here through the page. Expected pictures come from the camera model
(tests/harness/scene.py), never from the page. The page's own checks add
its buttons (a tap gives the frames of its key), its fit on a phone,
axe-core (served from the page's own origin, so that the page's
Content-Security-Policy lets it run), its status element, reduced motion
and non-Latin key layouts. Without the browser, Node.js,
npm or Xvfb (for Firefox), or when puppeteer-core is not installed, the test
is skipped (exit status 77). A failing picture check saves the picture as a
PNG in the working directory (or $FLAKEFALL_TEST_ARTIFACTS).
"""

import argparse
import html.parser
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import browser
from harness.page import serve, with_fault
from harness.scene import (  # the camera model and the picture checks
    BOX,
    box_on_border,
    perspective_px,
    expected_top_face,
    coloured_flakes,
    grey_level,
    rectangle_matches,
    upright_edges)

SITE = None
ENGINE = "chromium"
BROWSER = None
TOOLS = None
URL = None
AXE_PATH = "/test-tools/axe.min.js"
AXE_URL = None
BROWSER_OWN = set()  # with --disable-gpu: what Chromium says for any WebGL canvas (normalised)
# The README's command for serving the site, which the page shows when opened from disk.
SERVE_COMMAND = "python3 -m http.server --bind 127.0.0.1 --directory build-web/site 8000"
# A phone (portrait) on which touch is the only pointer.
PHONE = dict(width=390, height=844, scale=3, touch=True)
# Each key of the program's that the page has a button for: the key's
# puppeteer name, the button's data-key.
BUTTON_KEYS = {"a": "a", "space": " ", "2": "2", "3": "3", "z": "z", "Z": "Z"}


def button(key):
    return f'#controls button[data-key="{BUTTON_KEYS[key]}"]'


def new_browser():
    return harness.Browser(BROWSER, engine=ENGINE, tools=TOOLS)


class PageTest(harness.Scenarios, unittest.TestCase):
    """A fresh browser on the page for each test; the scenarios shared with
    the window run on it through harness.Scenarios."""

    ARTIFACT_PREFIX = "browser-"
    # The second the page's program seeds from wherever a picture is judged,
    # and the frame such a picture is stepped to, paused before it: on two
    # loaded cores a pause has landed as late as frame 46.
    EPOCH = 1700000000
    FRAME = 120

    def setUp(self):
        self.driver = new_browser()
        self.addCleanup(lambda: self.driver.close())
        self.driver.open(URL)

    def assert_console_clean(self):
        """No console error or warning at all; only with --disable-gpu are
        the browser's own for any WebGL canvas excepted."""
        hint = "" if self.driver.disable_gpu or ENGINE != "chromium" else browser.CONSOLE_HINT
        self.assertEqual(self.driver.console_faults(BROWSER_OWN), [],
                         "the page's console errors and warnings" + hint)

    def wait_for_state(self, *wanted):
        """Until the page's status is one of wanted; returns the state."""
        return harness.wait_until(
            lambda: (lambda st: st if st["status"] in wanted else None)(self.driver.state()),
            harness.STEP_TIMEOUT, what=f"the status {' or '.join(wanted)}")

    # A picture held still is watched over this many of the page's animation
    # frames: any frame the program drew would come within the first few.
    STILL_FRAMES = 30

    def assert_still(self, img, what):
        """The picture stays exactly img, and no frame is drawn, over
        STILL_FRAMES of the page's animation frames."""
        count = self.driver.frames()
        self.driver.page_frames(self.STILL_FRAMES)
        now = self.shoot()
        if now != img:
            self.fail(f"{what}: the picture changed ({now.diff_count(img)} pixels); "
                      f"{self.save(img, 'before')}, {self.save(now, 'after')}")
        self.assertEqual(self.driver.frames(), count, f"{what}: frames drawn")

    def open_at_frame(self, frame=None, press=None, before_pause=None, **options):
        """A fresh browser on the page (options as Browser.open's) from
        EPOCH's seeds: before_pause() while it runs, then paused with
        press("a") and stepped with press("space") to frame (FRAME); gives
        that frame's picture. press is the driver's key by default."""
        frame = frame or self.FRAME
        press = press or (lambda key: self.driver.key(key))
        self.driver.close()
        self.driver = new_browser()
        self.driver.open(URL, epoch=self.EPOCH, **options)
        self.running()
        if before_pause:
            before_pause()
        press("a")
        self.wait_for_state("paused")
        # The status shows the pause at once; the frames stop once the
        # program has taken it in and says so.
        harness.wait_until(lambda: self.driver.state()["animating"] == "0", harness.STEP_TIMEOUT,
                           what="the program to stop animating")
        paused = self.driver.frames()
        print(f"paused at frame {paused}, stepping to {frame}")
        self.assertLess(paused, frame, "the page paused past the frame compared")
        for _ in range(frame - paused):
            press("space")
        harness.wait_until(lambda: self.driver.frames() >= frame, harness.STEP_TIMEOUT,
                           what=f"frame {frame}")
        picture = self.settled()
        self.assertEqual(self.driver.frames(), frame, "frames for one space each")
        return picture

    def eventually_stepping(self, check, what, img=None, tries=20):
        """While paused: until check(picture) holds, one frame (space) at a
        time, as a flake over a line hides it from one picture only."""
        img = img or self.shoot()
        for _ in range(tries):
            ok, detail = check(img)
            if ok:
                return img
            img = self.step(img)
        self.fail(f"{what}, in {tries} frames: {detail}; {self.save(img, what.replace(' ', '_'))}")


class TestLoad(PageTest):
    def test_the_page_allows_nothing_inline_or_evaluated(self):
        with open(os.path.join(SITE, "index.html")) as f:
            page = f.read()
        policy = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"', page)
        self.assertIsNotNone(policy, "index.html declares no Content-Security-Policy")
        for word in ("'unsafe-inline'", "'unsafe-eval'", "*"):
            self.assertNotIn(word, policy.group(1))
        self.assertNotRegex(page, r"<script>|<style|\son[a-z]+=", "inline script or style")
        # Every violation of it while running would show in the console.
        self.wait_for_frames(self.driver.frames() + 10)
        self.assert_console_clean()

    def test_back_and_forward_block_nothing(self):
        # Another page of the site, then back: the browser may restore the
        # page from its cache and ask for the site's icon again.
        self.driver.away_and_back(URL.replace("index.html", "page.css"))
        self.assertEqual([m for m in self.driver.console() if m.startswith("policy violation")], [])

    def test_page_loads_titled_and_running(self):
        start = self.driver.frames()
        self.wait_for_frames(start + 10)
        state = self.driver.state()
        self.assertEqual(state["title"], harness.TITLE)
        self.assertEqual(state["heading"], harness.TITLE)
        self.assertEqual(state["status"], "running", state["statusText"])
        # Both engines draw WebGL 2 in a worker: the program runs there.
        self.assertEqual(state["thread"], "worker")
        # The view shown from the start is the one from the floor; a pressed
        # button looks unlike one that is not.
        buttons = {b["key"]: b for b in state["buttons"]}
        self.assertEqual({key: buttons[key]["pressed"] for key in ("a", "2", "3")},
                         {"a": "false", "2": "false", "3": "true"})
        for what in ("color", "backgroundColor"):
            self.assertNotEqual(buttons["3"]["look"][what], buttons["2"]["look"][what], what)
        self.assert_console_clean()


class TestPageThread(PageTest):
    """A browser without OffscreenCanvas: the page runs the program itself."""

    def setUp(self):
        self.driver = new_browser()
        self.addCleanup(lambda: self.driver.close())
        # timing: each animation frame of the page's thread is seen.
        self.driver.open(URL, offscreen=False, timing=True)

    def test_runs_pauses_steps_and_quits_on_the_pages_thread(self):
        self.assertEqual(self.driver.state()["thread"], "page")
        self.check_first_picture()
        self.check_pause_step_resume()
        self.driver.lose_context()
        self.wait_for_state("lost")
        self.driver.restore_context()
        self.wait_for_state("running")
        self.check_quit()
        self.assert_console_clean()

    def test_one_frame_an_animation_frame_after_resizes(self):
        # The program's frame loop draws at most one frame in each animation
        # frame of its thread, before and after the page resizes the canvas:
        # a second loop would draw two in each.
        for width in (None, 500, 900):
            with self.subTest(window=width):
                if width:
                    self.driver.viewport(width, 900, 1)
                    harness.wait_until(
                        lambda: (self.driver.state()["layout"]["canvas"]["width"] < 500)
                        == (width < 640), harness.STEP_TIMEOUT, what=f"a {width} px window")
                # The first frame, or a resize's, and the one after it are
                # drawn in one animation frame.
                self.wait_for_frames(self.driver.frames() + 3)
                turns = [t for t in self.driver.frame_turns(30) if t is not None]
                self.assertGreaterEqual(len(turns), 20, "frames drawn outside animation frames")
                most = max(turns.count(t) for t in turns)
                self.assertEqual(most, 1, f"frames in one animation frame: up to {most}")
        self.assert_console_clean()


class TestPicture(PageTest):
    def test_box_upright_edges_and_flakes(self):
        self.check_first_picture()
        # The upright edges run down to floor corners level with the eye:
        # they must be clipped, not dropped.
        self.eventually(upright_edges, "the upright edges")
        self.assert_console_clean()


class TestAnimation(PageTest):
    def test_pictures_change_while_running(self):
        count = self.wait_for_frames(self.driver.frames() + 2)
        first = self.shoot()
        self.wait_for_frames(count + 5)
        second = self.shoot()
        self.assertNotEqual(first, second, "two pictures 5 frames apart are the same")
        self.assert_console_clean()


class TestPauseAndStep(PageTest):
    def test_pause_holds_and_space_draws_one_frame(self):
        self.check_pause_step_resume()
        self.assert_console_clean()


class TestViewFromAbove(PageTest):
    def test_two_then_space_shows_the_box_on_the_border(self):
        self.check_view_from_above()
        self.assert_console_clean()


class TestQuit(PageTest):
    def test_q_ends_the_program_and_the_picture_holds(self):
        self.check_quit()
        # The page stays: its last picture holds, and keys do nothing more.
        state = self.driver.state()
        self.assertIn("Ended (exit status 255)", state["statusText"])
        # Nothing is left to press.
        self.assertEqual([b["disabled"] for b in state["buttons"]], [True] * len(BUTTON_KEYS))
        last = self.shoot()
        self.assert_still(last, "after q")
        self.driver.key("a", "space", "2", "z")
        self.assert_still(last, "keys after q")
        self.assert_console_clean()


class TestZoom(PageTest):
    def test_Z_zooms_out_and_z_zooms_in(self):
        self.check_zoom()
        self.assert_console_clean()

    def test_both_views_and_the_zoom(self):
        self.check_views_and_zoom()
        self.assert_console_clean()


LOST = "Paused: the browser took the graphics context away; waiting for it to come back"


class TestContextLoss(PageTest):
    def lose(self):
        """Loses the context; checks the page says so and neither draws nor steps."""
        self.driver.lose_context()
        state = self.wait_for_state("lost")
        self.assertEqual(state["statusText"], LOST)
        self.assertEqual([b["disabled"] for b in state["buttons"]], [True] * len(BUTTON_KEYS))
        self.settled()
        frames = self.driver.frames()
        # Keys wait with the frames: nothing is drawn into a lost context.
        self.driver.key("space")
        self.driver.page_frames(self.STILL_FRAMES)
        self.assertEqual(self.driver.frames(), frames, "frames drawn while the context was lost")
        return frames

    def assert_picture_back(self, what):
        self.eventually(lambda img: rectangle_matches(img, expected_top_face(1.0, 640, 480)),
                        f"{what}: the box's top face")
        self.eventually(coloured_flakes, f"{what}: coloured flakes")

    def test_lost_and_restored_while_running(self):
        self.wait_for_frames(self.driver.frames() + 5)
        frames = self.lose()
        self.driver.restore_context()
        self.wait_for_state("running")
        self.wait_for_frames(frames + 10)
        self.assert_picture_back("running again after the context came back")
        # Keys work again: a pauses.
        self.driver.key("a")
        self.wait_for_state("paused")
        self.assert_console_clean()

    def test_a_resize_while_lost_is_applied_on_restore(self):
        self.wait_for_frames(self.driver.frames() + 5)
        self.lose()
        # Narrower than the window: the canvas shrinks while the context is away.
        self.driver.viewport(500, 900, 1)
        shrunk = harness.wait_until(
            lambda: (lambda c: c if c["width"] < 500 else None)(
                self.driver.state()["layout"]["canvas"]), harness.STEP_TIMEOUT,
            what="the canvas to shrink")
        # The page's ResizeObserver sees the new size within its next frame.
        self.driver.page_frames(2)
        self.driver.restore_context()
        self.wait_for_state("running")
        layout = harness.wait_until(
            lambda: (lambda lay: lay if lay["buffer"]["width"] != 640 else None)(
                self.driver.state()["layout"]), harness.STEP_TIMEOUT,
            what="the drawing buffer to follow the canvas after the restore")
        width, height = round(shrunk["width"]), round(shrunk["height"])
        self.assertEqual(layout["buffer"], {"width": width, "height": height})
        # The program was told: its projection fills the new size.
        self.eventually(lambda img: rectangle_matches(img, expected_top_face(1.0, width, height)),
                        "the box's top face at the size set while lost")
        self.assert_console_clean()

    def test_lost_and_restored_while_paused(self):
        still = self.pause()
        frames = self.driver.frames()
        self.assertEqual(self.lose(), frames, "frames while paused and lost")
        self.driver.restore_context()
        state = self.wait_for_state("paused")
        self.assertEqual(state["frameText"], f"frame {frames}")
        # The last frame is shown again without the program drawing it.
        img = self.settled()
        self.assertEqual(self.driver.frames(), frames)
        if img != still:
            self.fail(f"the restored picture differs from the one before in {img.diff_count(still)}"
                      f" pixels; {self.save(still, 'before')}, {self.save(img, 'after')}")
        self.assertTrue(*coloured_flakes(img))
        self.driver.key("space")
        self.wait_for_frames(frames + 1)
        self.driver.key("a")
        self.wait_for_frames(frames + 10)
        self.assert_console_clean()


class TestLoadFaults(PageTest):
    """Each fault ends in a status line that names it."""

    def setUp(self):
        self.driver = new_browser()
        self.addCleanup(lambda: self.driver.close())

    def final_state(self):
        return self.wait_for_state("failed", "ended", "unserved")

    def page_errors(self):
        return [m for m in self.driver.console() if m.startswith(("page error", "policy violation"))]

    def test_opened_from_disk(self):
        self.driver.open("file://" + os.path.join(SITE, "index.html"), wait=False)
        state = self.final_state()
        self.assertEqual(state["status"], "unserved", state["statusText"])
        self.assertIn("served over HTTP", state["statusText"])
        self.assertIn(SERVE_COMMAND, state["statusText"])
        self.assertEqual(self.driver.console(), [])

    def test_missing_files(self):
        # A script's error event carries no HTTP status; a fetch's response does.
        for fault, name, words in (
                ("nojs", "flakefall.js", "flakefall.js could not be loaded: it is missing"),
                ("nowasm", "flakefall.wasm", "flakefall.wasm could not be loaded (HTTP 404")):
            with self.subTest(missing=name):
                self.driver.open(with_fault(URL, fault), wait=False)
                state = self.final_state()
                self.assertEqual(state["status"], "failed", state["statusText"])
                self.assertIn(words, state["statusText"])
                self.assertNotIn("not a WebAssembly program", state["statusText"])
                self.assertEqual(state["frames"], 0)
                self.assertEqual(self.page_errors(), [])
                # The browser reports the failed request; nothing else.
                others = [m for m in self.driver.console() if name not in m and "404" not in m]
                self.assertEqual(others, [])

    def test_the_still_loading_note_comes_only_while_loading(self):
        # The page's 30 s, shortened to 1.5 s: a request never answered gets
        # the note; a failure already said keeps its words past that time.
        self.driver.open(with_fault(URL, "stallwasm"), wait=False, loadTimeout=1500)
        state = harness.wait_until(
            lambda: (lambda st: st if "Still loading" in st["statusText"] else None)(
                self.driver.state()), harness.STEP_TIMEOUT, what="the still-loading note")
        self.assertEqual(state["status"], "loading")
        self.assertIn("has not arrived", state["statusText"])

        self.driver.open(with_fault(URL, "nowasm"), wait=False, loadTimeout=1500)
        failed = self.final_state()
        self.assertEqual(failed["status"], "failed", failed["statusText"])
        after = harness.wait_until(
            lambda: (lambda st: st if st["loadTimerRan"] else None)(self.driver.state()),
            harness.STEP_TIMEOUT, what="the page's load timer to run")
        self.assertEqual(after["statusText"], failed["statusText"])

    def test_missing_page_script(self):
        # Nothing of the page's own runs, so the page itself says so once
        # its style sheet shows the rest of the loading line (10 s on).
        self.driver.open(with_fault(URL, "nopagejs"), wait=False)
        state = harness.wait_until(
            lambda: (lambda st: st if "page.js" in st["statusShown"] else None)(
                self.driver.state()), harness.STEP_TIMEOUT, what="the note that page.js did not run")
        self.assertEqual(state["status"], "loading")
        self.assertIn("has not run", state["statusShown"])
        self.assertEqual(state["frames"], 0)
        self.assertEqual(self.page_errors(), [])

    def test_a_running_page_has_no_loading_note(self):
        # The script takes the note out as it starts, before its time comes.
        self.driver.open(URL)
        state = self.driver.state()
        self.assertNotIn("page.js", state["statusText"])
        self.assertEqual(self.driver.console(), [])

    def test_wasm_as_text_runs_and_ends_in_the_programs_words(self):
        self.driver.open(with_fault(URL, "textwasm"))
        self.driver.key("q")
        state = self.final_state()
        self.assertEqual(state["status"], "ended")
        self.assertRegex(state["statusText"],
                         r"^Ended \(exit status 255\) after \d+ frames: nothing more is drawn\.$")
        self.assertEqual(self.driver.console(), [])

    def test_no_webgl(self):
        # Chromium's --disable-webgl still lets a worker draw WebGL 2 on an
        # OffscreenCanvas; Firefox's webgl.disabled takes it from both.
        for offscreen in (False, True) if ENGINE == "firefox" else (False,):
            with self.subTest(offscreen=offscreen):
                self.driver.open(URL, wait=False, webgl=False, offscreen=offscreen)
                state = self.final_state()
                self.assertIn("no WebGL 2", state["statusText"])
                self.assertEqual(state["frames"], 0)
                self.assertEqual(self.page_errors(), [])


class downsampled:
    """The picture with each k x k block of device pixels averaged into one
    (at ratio k, what the camera model and the ratio-1 checks expect),
    worked out for the pixels a check reads only."""

    def __init__(self, img, k):
        self.img, self.k = img, k
        self.width, self.height = img.width // k, img.height // k

    def pixel(self, x, y):
        k = self.k
        block = [self.img.pixel(x * k + i, y * k + j) for j in range(k) for i in range(k)]
        return tuple(sum(p[c] for p in block) // (k * k) for c in range(3))


def cross_section(img, scale):
    """(extent, weight): how many pixels the box's upright edges light across
    a row, and their grey summed, out where the edges near the corners of the
    picture and few flakes are: medians over those rows, within 6 pixels
    (times scale) of where the camera model puts the edge. img is scale
    times 640 x 480."""
    w, h = img.width, img.height
    vanish = perspective_px((0.0, 0.0, 1e9), 1.0, w, h)
    extents, weights = [], []
    for cx in (-BOX[0], BOX[0]):
        for cy in (-BOX[1], BOX[1]):
            corner = perspective_px((cx, cy, BOX[2]), 1.0, w, h)
            for t in (2.6, 2.8, 3.0, 3.2, 3.4, 3.6, 3.8):
                x = vanish[0] + t * (corner[0] - vanish[0])
                y = int(vanish[1] + t * (corner[1] - vanish[1]))
                lo, hi = int(x - 6 * scale), int(x + 6 * scale) + 1
                if 0 <= lo and hi <= w and 0 <= y < h:
                    levels = [grey_level(*img.pixel(i, y)) for i in range(lo, hi)]
                    extents.append(sum(1 for v in levels if v))
                    weights.append(sum(levels))
    return statistics.median(extents), statistics.median(weights)


class TestPixelRatio(PageTest):
    """Each picture from EPOCH's seeds at FRAME (or the frame after), so that
    the same flakes lie over the lines at every ratio and in every run."""

    def frame_at(self, scale, **options):
        """Frame FRAME in a fresh 900 x 900 page at the given pixel ratio."""
        return self.open_at_frame(width=900, height=900, scale=scale, **options)

    def test_lines_at_ratio_2_are_twice_as_wide_and_as_sharp(self):
        img1, img2 = self.frame_at(1), self.frame_at(2)
        self.assertEqual((img2.width, img2.height), (1280, 960))
        narrow, weight1 = cross_section(img1, 1)
        wide, weight2 = cross_section(img2, 2)
        print(f"an upright edge across a row at frame {self.FRAME}: {narrow} pixels, grey "
              f"{weight1} at ratio 1; {wide} pixels, grey {weight2} at ratio 2")
        detail = f"; {self.save(img1, 'ratio1')}, {self.save(img2, 'ratio2')}"
        self.assertGreaterEqual(narrow, 1, "no upright edges" + detail)
        # The line is twice as wide in device pixels (its grey summed across
        # doubles; unscaled it would stay the same), and sharp: it lights at
        # most twice the pixels, as its smoothing still fades over one device
        # pixel (a stretched picture would smear it wider).
        self.assertTrue(1.6 <= weight2 / weight1 <= 2.4,
                        f"grey across an edge {weight2} at ratio 2, {weight1} at ratio 1" + detail)
        self.assertLessEqual(wide, 2 * narrow,
                             f"an edge lights {wide} pixels at ratio 2, {narrow} at ratio 1" + detail)
        self.assert_console_clean()

    def test_lines_keep_their_width_after_a_resize_at_ratio_2(self):
        img1 = self.frame_at(1)
        _, weight1 = cross_section(img1, 1)

        # At ratio 2, the canvas shrinks with the window and grows back: the
        # program is told the size twice, and the ratio with it each time.
        def resize():
            for width, buffer in ((500, lambda w: w < 1280), (900, lambda w: w == 1280)):
                self.driver.viewport(width, 900, 2)
                harness.wait_until(
                    lambda: buffer(self.driver.state()["layout"]["buffer"]["width"]),
                    harness.STEP_TIMEOUT, what=f"the buffer at a {width} px window")
        img2 = self.frame_at(2, before_pause=resize)
        self.assertEqual((img2.width, img2.height), (1280, 960))
        _, weight2 = cross_section(img2, 2)
        detail = f"; {self.save(img1, 'ratio1')}, {self.save(img2, 'resized')}"
        # Scaled by the ratio, an upright edge's grey across doubles; told
        # ratio 1, it would stay as at ratio 1.
        self.assertTrue(1.6 <= weight2 / weight1 <= 2.4,
                        f"grey across an edge {weight2} after resizes at ratio 2, {weight1} at"
                        " ratio 1" + detail)
        self.assert_console_clean()

    def test_the_drawing_buffer_follows_the_pixel_ratio(self):
        self.frame_at(1)
        state = self.driver.state()["layout"]
        self.assertEqual(state["buffer"], {"width": 640, "height": 480})

        # As a browser zoom or a move to a denser screen does it: the
        # program draws the next frame at once, at the new size.
        self.driver.viewport(900, 900, 2)
        harness.wait_until(lambda: self.driver.frames() > self.FRAME, harness.STEP_TIMEOUT,
                           what="the picture drawn again at ratio 2")
        img = self.settled()
        self.assertEqual(self.driver.frames(), self.FRAME + 1, "frames for a resize")
        state = self.driver.state()["layout"]
        self.assertEqual(state["pixelRatio"], 2)
        self.assertEqual(state["canvas"]["width"], 640)
        self.assertEqual(state["buffer"], {"width": 1280, "height": 960})
        # Where the camera model puts them, away from the crowded middle.
        ok, detail = upright_edges(downsampled(img, 2))
        self.assertTrue(ok, f"the upright edges at ratio 2, in 2 x 2 blocks: {detail}; "
                        f"{self.save(img, 'ratio2')}")

        # A narrower window: the canvas shrinks, and its buffer with it.
        self.driver.viewport(500, 900, 2)

        def followed():
            layout = self.driver.state()["layout"]
            canvas, buffer = layout["canvas"], layout["buffer"]
            return layout if (canvas["width"] < 500
                              and abs(buffer["width"] - 2 * canvas["width"]) <= 1
                              and abs(buffer["height"] - 2 * canvas["height"]) <= 1) else None
        layout = harness.wait_until(followed, harness.STEP_TIMEOUT,
                                    what="the canvas and its buffer to shrink")
        self.assertAlmostEqual(layout["canvas"]["height"], layout["canvas"]["width"] * 3 / 4,
                               delta=1)
        self.assert_console_clean()

    def test_opened_at_ratio_2(self):
        # In the worker, and on the page's thread (no OffscreenCanvas), where
        # the page has measured the canvas before the window opens.
        for thread in ("worker", "page"):
            with self.subTest(thread=thread):
                img = self.frame_at(2, offscreen=thread == "worker")
                state = self.driver.state()
                self.assertEqual(state["thread"], thread)
                self.assertEqual(state["layout"]["buffer"], {"width": 1280, "height": 960})
                ok, detail = rectangle_matches(downsampled(img, 2),
                                               expected_top_face(1.0, 640, 480))
                self.assertTrue(ok, f"the box's top face at ratio 2, in 2 x 2 blocks: {detail}; "
                                f"{self.save(img, 'ratio2_' + thread)}")
                self.assert_console_clean()


class TestSmallScreen(PageTest):
    def setUp(self):
        self.driver = new_browser()
        self.addCleanup(lambda: self.driver.close())
        self.driver.open(URL, width=390, height=844, scale=3)

    def test_a_phone_sized_screen(self):
        self.wait_for_frames(self.driver.frames() + 2)
        layout = self.driver.state()["layout"]
        canvas, heading = layout["canvas"], layout["heading"]
        self.assertGreaterEqual(canvas["left"], 0)
        self.assertLessEqual(canvas["left"] + canvas["width"], 390)
        self.assertAlmostEqual(canvas["height"], canvas["width"] * 3 / 4, delta=1)
        self.assertAlmostEqual(layout["buffer"]["width"], canvas["width"] * 3, delta=1)
        self.assertAlmostEqual(layout["buffer"]["height"], canvas["height"] * 3, delta=1)
        # The focus on load does not scroll the title away.
        self.assertEqual(layout["scroll"], {"x": 0, "y": 0})
        self.assertGreaterEqual(heading["top"], 0)
        self.assertTrue(layout["focused"], "the canvas has the focus")
        self.driver.key("a")
        self.wait_for_state("paused")
        self.assert_console_clean()


class TestStaleCache(PageTest):
    """A rebuilt site from a server that sends no cache rules or ETag, only
    Last-Modified (harness.page, as python3 -m http.server)."""

    STAMP = os.path.join(browser.ROOT, "web", "stamp.cmake")
    PAGE = os.path.join(browser.ROOT, "web", "index.html")

    def setUp(self):
        self.cmake = shutil.which("cmake")
        if not self.cmake:
            self.skipTest("no cmake on PATH, which names the site's files")
        self.driver = new_browser()
        self.addCleanup(lambda: self.driver.close())
        self.site = tempfile.mkdtemp(prefix="flakefall-site-")
        self.addCleanup(shutil.rmtree, self.site)
        shutil.copytree(SITE, self.site, dirs_exist_ok=True)
        with open(os.path.join(self.site, "flakefall.wasm"), "rb") as f:
            self.wasm = f.read()
        # Built a day before it is served: a browser may then keep its copy
        # of each file for hours (a tenth of its age) without asking again.
        self.built = int(time.time()) - 86400
        for name in os.listdir(self.site):
            os.utime(os.path.join(self.site, name), (self.built, self.built))

    def rebuild(self, wasm):
        """A new flakefall.wasm, and index.html written again as the build does."""
        with open(os.path.join(self.site, "flakefall.wasm"), "wb") as f:
            f.write(wasm)
        subprocess.run([self.cmake, f"-DSITE={self.site}", f"-DPAGE={self.PAGE}", "-P",
                        self.STAMP], check=True)
        # Last-Modified is in whole seconds: a second build within the same
        # second as the one before is not told from it, so each is dated a
        # second later at least.
        self.built = max(int(time.time()), self.built + 1)
        for name in ("flakefall.wasm", "index.html"):
            os.utime(os.path.join(self.site, name), (self.built, self.built))

    def outcome(self):
        """Waits until the page runs or has failed, as it may reload itself."""
        def seen():
            try:
                state = self.driver.state()
            except browser.DriverError:  # read as the page reloads
                return None
            return state if state["status"] in ("failed", "running") else None
        return harness.wait_until(seen, harness.STEP_TIMEOUT, what="the page to run or fail")

    def test_a_revisit_and_a_reload_run_the_rebuilt_wasm(self):
        with serve(self.site) as url:
            self.driver.open(url)
            self.rebuild(b"not WebAssembly")
            # Away and back: a visit to the URL already open is a reload to Chromium.
            self.driver.visit("about:blank")
            self.driver.visit(url)
            state = self.outcome()
            self.assertEqual(state["status"], "failed", "a revisit ran the wasm from before")
            self.assertIn("not a WebAssembly program", state["statusText"])
            self.rebuild(self.wasm)
            self.driver.reload()
            state = self.outcome()
            self.assertEqual(state["status"], "running", state["statusText"])


class TestScrolledOut(PageTest):
    def test_no_frames_while_the_canvas_is_out_of_view(self):
        self.wait_for_frames(self.driver.frames() + 5)
        self.driver.scroll(3000)
        harness.wait_until(lambda: self.driver.state()["layout"]["scroll"]["y"] > 0,
                           harness.STEP_TIMEOUT, what="the page to scroll")
        # Once the frames have stopped (over two of the page's frames), none
        # comes while the canvas is out of view.
        def stopped():
            before = self.driver.frames()
            self.driver.page_frames(2)
            return self.driver.frames() == before
        harness.wait_until(stopped, harness.STEP_TIMEOUT, what="the frames to stop")
        frames = self.driver.frames()
        self.driver.page_frames(self.STILL_FRAMES)
        self.assertEqual(self.driver.frames(), frames, "frames drawn while scrolled out of view")
        self.assertEqual(self.driver.state()["status"], "running")
        self.driver.scroll(0)
        self.wait_for_frames(frames + 10)
        self.assert_console_clean()


class PageOutline(html.parser.HTMLParser):
    """index.html's elements: each one's tag, attributes and text, the
    text of a <kbd> marked as \x01...\x02."""

    def __init__(self, text):
        super().__init__()
        self.elements, self.open = [], []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        element = dict(attrs, tag=tag, text="")
        self.elements.append(element)
        if tag not in ("meta", "link", "br", "img", "input"):
            self.open.append(element)
        if tag == "kbd":
            self.handle_data("\x01")

    def handle_endtag(self, tag):
        if tag == "kbd":
            self.handle_data("\x02")
        while self.open and self.open.pop()["tag"] != tag:
            pass

    def handle_data(self, data):
        for element in self.open:
            element["text"] += data

    def count(self, tag):
        return sum(1 for e in self.elements if e["tag"] == tag)

    def element(self, what):
        """The first element of that tag, or with that id (#id)."""
        return next(e for e in self.elements
                    if (e.get("id") == what[1:] if what.startswith("#") else e["tag"] == what))

    def text_of(self, id):
        return self.element("#" + id)["text"]

    def text_of_tag(self, tag):
        return self.element(tag)["text"]


class TestButtons(PageTest):
    """Each button sends its key's byte, so that a tap does what the key does."""

    VIEWS = ("2", "z", "z", "Z", "3", "Z")  # each followed by one frame

    def setUp(self):
        self.driver = new_browser()
        self.addCleanup(lambda: self.driver.close())

    def buttons(self):
        return {b["key"]: b for b in self.driver.state()["buttons"]}

    def run_through(self, press):
        """Pauses, steps to FRAME, then for each of VIEWS that key and one
        frame, and resumes, each done by press(key), in a browser of its
        own; gives each frame's picture and the buttons' pressed states
        after it."""
        self.assertEqual(self.open_at_frame(press=press, **PHONE), self.shoot())
        self.assertEqual(self.buttons()["a"]["pressed"], "true", "Pause shows that it is paused")
        pictures, pressed = [], []
        for key in self.VIEWS:
            press(key)
            count = self.driver.frames()
            press("space")
            harness.wait_until(lambda: self.driver.frames() > count, harness.STEP_TIMEOUT,
                               what=f"the frame after {key}")
            pictures.append(self.settled())
            self.assertEqual(self.driver.frames(), count + 1,
                             f"frames drawn for {key} and one frame")
            buttons = self.buttons()
            pressed.append((buttons["2"]["pressed"], buttons["3"]["pressed"]))
        press("a")
        self.wait_for_state("running")
        self.assertEqual(self.buttons()["a"]["pressed"], "false")
        self.assert_console_clean()
        return pictures, pressed

    def test_a_tap_on_each_button_gives_the_frames_of_its_key(self):
        by_keys, keys_pressed = self.run_through(lambda key: self.driver.key(key))
        by_taps, taps_pressed = self.run_through(lambda key: self.driver.tap(button(key)))
        # The views shown: from above after 2 until 3.
        views = [("true", "false")] * 4 + [("false", "true")] * 2
        self.assertEqual(keys_pressed, views)
        self.assertEqual(taps_pressed, views)
        self.assertTrue(*box_on_border(by_keys[0]))
        for n, (key, tapped) in enumerate(zip(by_keys, by_taps)):
            if key != tapped:
                self.fail(f"frame {self.FRAME + n + 1} after {self.VIEWS[n]}: the tap's picture "
                          f"differs from the key's in {key.diff_count(tapped)} pixels; "
                          f"{self.save(key, 'by_key')}, {self.save(tapped, 'by_tap')}")
        for a, b in zip(by_keys, by_keys[1:]):
            self.assertNotEqual(a, b, "two frames in a row show the same picture")

    def test_buttons_fit_a_finger_and_the_hint_speaks_of_them(self):
        self.driver.open(URL, **PHONE)
        self.wait_for_state("running")
        state = self.driver.state()
        self.assertEqual(sorted(b["key"] for b in state["buttons"]), sorted(BUTTON_KEYS.values()))
        for b in state["buttons"]:
            self.assertGreaterEqual(min(b["box"]["width"], b["box"]["height"]), 44, b)
            self.assertFalse(b["disabled"], b)
        self.assertTrue(state["hint"].startswith("Tap the buttons"), state["hint"])
        self.assert_console_clean()

    def test_a_focused_button_takes_space_and_enter_and_other_keys_reach_the_program(self):
        self.driver.open(URL)
        self.assertTrue(self.driver.state()["hint"].startswith("Keys,"))
        still = self.pause()
        # Space on View from above presses it (2), and draws no frame.
        self.driver.focus(button("2"))
        self.driver.key("space")
        self.assert_still(still, "space on a focused button")
        self.assertEqual(self.buttons()["2"]["pressed"], "true")
        # Enter on One frame draws exactly its one frame, from above (Enter
        # itself is nothing to the program).
        self.driver.focus(button("space"))
        count = self.driver.frames()
        self.driver.key("Enter")
        harness.wait_until(lambda: self.driver.frames() > count, harness.STEP_TIMEOUT,
                           what="the frame of One frame")
        after = self.settled()
        self.assertEqual(self.driver.frames(), count + 1)
        ok, detail = box_on_border(after)
        self.assertTrue(ok, f"{detail}; {self.save(after, 'above')}")
        # Any other key, with the focus on a button, goes to the program.
        self.driver.key("a")
        self.wait_for_state("running")
        self.assertEqual(self.driver.state()["focused"], "button")
        self.assert_console_clean()


class TestFit(PageTest):
    """On a phone, the whole picture, the status line and the buttons are in
    view without scrolling."""

    def setUp(self):
        self.driver = new_browser()
        self.addCleanup(lambda: self.driver.close())

    def test_landscape_and_portrait_phones(self):
        for width, height in ((844, 390), (390, 844)):
            with self.subTest(viewport=f"{width}x{height}"):
                self.driver.open(URL, **dict(PHONE, width=width, height=height))
                self.wait_for_state("running")
                state = self.driver.state()
                layout = state["layout"]
                self.assertEqual(layout["scroll"], {"x": 0, "y": 0})
                boxes = dict(canvas=layout["canvas"], status=layout["line"],
                             heading=layout["heading"],
                             **{"button " + b["label"]: b["box"] for b in state["buttons"]})
                for name, box in boxes.items():
                    self.assertGreaterEqual(box["left"], 0, name)
                    self.assertGreaterEqual(box["top"], 0, name)
                    self.assertLessEqual(box["left"] + box["width"], width, name)
                    self.assertLessEqual(box["top"] + box["height"], height, name)
                canvas = layout["canvas"]
                self.assertAlmostEqual(canvas["height"], canvas["width"] * 3 / 4, delta=1)
                # As large as fits: the landscape picture is nearly the screen's height.
                self.assertGreater(canvas["height"],
                                   0.85 * height if width > height else 0.3 * height)
                self.assert_console_clean()


class TestAccessibility(PageTest):
    def test_axe_finds_nothing(self):
        # Running on a desktop-sized screen, then paused on a landscape phone.
        for options, pause in (({}, False), (dict(PHONE, width=844, height=390), True)):
            with self.subTest(**{k: v for k, v in options.items() if k != "touch"}, paused=pause):
                self.driver.open(URL, **options)
                self.wait_for_state("running")
                if pause:
                    self.driver.key("a")
                    self.wait_for_state("paused")
                self.assertEqual(self.driver.axe(AXE_URL), [])
                self.assert_console_clean()

    def test_the_page_says_what_the_picture_is(self):
        with open(os.path.join(SITE, "index.html")) as f:
            page = PageOutline(f.read())
        self.assertEqual(page.count("main"), 1)
        canvas = page.element("canvas")
        self.assertEqual(canvas["role"], "img")
        self.assertIn("falling", canvas["aria-label"])
        described = page.text_of(canvas["aria-describedby"])
        for key in ("space", "2", "3", "a", "z", "q"):
            self.assertIn(f"\x01{key}\x02", described, f"the description names {key}")
        self.assertEqual(page.element("#status")["role"], "status")
        self.assertIn("JavaScript", page.text_of_tag("noscript"))


class TestStatus(PageTest):
    """The status element changes only with the state; the frame counter
    beside it shows the last completed frame."""

    def assert_counter_current(self):
        for _ in range(5):
            state = self.driver.state()
            self.assertEqual(state["frameText"], f"frame {state['frames']}")
            self.assertNotIn(str(state["frames"]), state["statusText"])

    def test_changes_only_with_the_state(self):
        self.wait_for_frames(self.driver.frames() + 30)
        self.assert_counter_current()
        self.pause()
        self.assert_counter_current()
        for _ in range(3):
            self.step(self.shoot())
            self.assert_counter_current()
        self.driver.key("2", "z", "3", "Z")
        self.driver.key("a")
        self.wait_for_frames(self.driver.frames() + 30)
        self.assert_counter_current()
        self.driver.lose_context()
        self.wait_for_state("lost")
        self.driver.restore_context()
        self.wait_for_state("running")
        self.wait_for_frames(self.driver.frames() + 10)
        log = self.driver.status_log()
        states = [state for state, _ in log]
        self.assertEqual(states, ["running", "paused", "running", "lost", "running"],
                         log)
        self.assert_console_clean()


class TestReducedMotion(PageTest):
    def setUp(self):
        self.driver = new_browser()
        self.addCleanup(lambda: self.driver.close())
        self.driver.open(URL, reducedMotion=True)

    def test_starts_paused_after_its_first_frame(self):
        state = self.wait_for_state("paused")
        self.assertIn("reduced motion", state["statusText"])
        self.assertIn("a or Pause starts it", state["statusText"])
        still = self.settled()
        self.assertEqual(self.driver.frames(), 1)
        self.assertEqual({b["key"]: b["pressed"] for b in state["buttons"]}["a"], "true")
        self.assertTrue(*coloured_flakes(still))
        self.assert_still(still, "under reduced motion")
        self.driver.key("a")
        state = self.wait_for_state("running")
        self.wait_for_frames(10)
        # Paused again by the visitor, the words are the usual ones.
        self.driver.key("a")
        state = self.wait_for_state("paused")
        self.assertNotIn("reduced motion", state["statusText"])
        self.assert_console_clean()


class TestKeyboardLayouts(PageTest):
    """On a layout whose letters are not Latin, a letter or digit key counts
    as the Latin key in its place; Latin-1 characters stay themselves. Each
    key is judged by what it changes: from the same seeds and frame, the
    pictures it gives are those of its Latin key (or of no key at all)."""

    # (the key on the layout, the Latin key it stands for or None, its code, shift)
    KEYS = (("я", "z", "KeyZ", False),   # Cyrillic: zooms in
            ("Я", "Z", "KeyZ", True),    # and out
            ("é", None, "Digit2", False),  # AZERTY's 2 key: é, a byte of its own
            ("č", "2", "Digit2", False))   # Lithuanian's 2 key, beyond Latin-1: the 2

    def run_through(self, layout):
        """Paused (by ф or a) at FRAME, each key then one frame, then resumed;
        the pictures of those frames. layout: the layout's keys, or the Latin."""
        pause = ("ф", "KeyA") if layout else ("a", "KeyA")
        self.open_at_frame(press=lambda key: self.driver.key_event(*pause) if key == "a"
                           else self.driver.key(key))
        pictures = []
        for own, latin, code, shift in self.KEYS:
            count = self.driver.frames()
            if layout or latin:
                self.driver.key_event(own if layout else latin, code, shift=shift)
            self.driver.key("space")
            harness.wait_until(lambda: self.driver.frames() > count, harness.STEP_TIMEOUT,
                               what=f"the frame after {own}")
            pictures.append(self.settled())
            self.assertEqual(self.driver.frames(), count + 1, f"frames for {own} and one frame")
        self.driver.key_event(*pause)
        self.wait_for_state("running")
        self.assert_console_clean()
        return pictures

    def test_cyrillic_and_lithuanian_keys(self):
        on_layout, latin = self.run_through(True), self.run_through(False)
        for (own, *_), a, b in zip(self.KEYS, on_layout, latin):
            if a != b:
                self.fail(f"frame after {own} differs from its Latin key's in {a.diff_count(b)}"
                          f" pixels; {self.save(a, 'layout')}, {self.save(b, 'latin')}")
        # The last key, č as 2, changed the view: the box lies on the border.
        self.assertTrue(*box_on_border(on_layout[3]))


def main():
    global SITE, ENGINE, BROWSER, TOOLS, URL, AXE_URL
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--site")
    parser.add_argument("--engine", choices=browser.ENGINES, default="chromium")
    parser.add_argument("--tools", default=browser.default_tools())
    parser.add_argument("--prepare", action="store_true")
    args, rest = parser.parse_known_args()
    TOOLS = os.path.abspath(args.tools)
    try:
        if args.prepare:
            browser.require_node()
            version = browser.ensure_puppeteer(TOOLS)
            print(f"puppeteer-core {version} in {TOOLS}")
            return
        if not args.site:
            parser.error("--site is required")
        SITE = os.path.abspath(args.site)
        if not os.path.isfile(os.path.join(SITE, "index.html")):
            print(f"browser test: no site at {SITE} (build the web preset first)",
                  file=sys.stderr)
            sys.exit(1)
        ENGINE = args.engine
        BROWSER = browser.find_requirements(ENGINE, TOOLS, install=False)
    except harness.Unavailable as exc:
        harness.skip(exc)
    if browser.DISABLE_GPU and ENGINE == "chromium":
        BROWSER_OWN.update(browser.own_messages(path=BROWSER, engine=ENGINE, tools=TOOLS))
        for m in sorted(BROWSER_OWN):
            print(f"Chromium's own, for any WebGL 2 canvas, not counted against the page: {m}")
    # axe-core from the page's own origin, as a script of its own: the
    # page's Content-Security-Policy allows that, in both engines.
    axe = os.path.join(TOOLS, "node_modules", "axe-core", "axe.min.js")
    with serve(SITE, extra={AXE_PATH: axe}) as URL:
        AXE_URL = URL.rsplit("/", 1)[0] + AXE_PATH
        unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
