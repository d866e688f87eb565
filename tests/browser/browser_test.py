"""The web page in headless Chromium.

Run by CTest as:  browser_test.py --site DIR [TestCase ...]
             and:  browser_test.py --prepare   (only finds Chromium and installs playwright-core)

Serves the built site on 127.0.0.1 (a free port) and drives Debian's
Chromium through driver.js (Playwright's playwright-core, installed here with
npm ci from package-lock.json; it never downloads a browser). Each test case
opens the page in a fresh browser profile, with WebGL on SwiftShader in
Chromium's GPU process; there the console must hold no error or warning at
all. Where that GPU process cannot start, FLAKEFALL_CHROMIUM_DISABLE_GPU=1
runs Chromium with --disable-gpu instead: it then composites in software and
writes its own "GPU stall due to ReadPixels" warnings for any WebGL canvas,
so the test first learns what a bare WebGL canvas gets and does not count
those.

Expected pictures come from the camera model the window tests use
(tests/window/scene.py), never from the page. Chromium is the one on PATH, or
$FLAKEFALL_CHROMIUM. Without Chromium, Node.js or npm, or when playwright-core
cannot be installed, the test is skipped (exit status 77), except when the
environment sets CI, where it fails instead. A failing picture check saves
the picture as a PNG in the working directory (or $FLAKEFALL_TEST_ARTIFACTS).
"""

import argparse
import base64
import contextlib
import functools
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "window"))
import xharness  # noqa: E402  Image, the waits, PictureAssertions and the program's title
from scene import (  # noqa: E402  the camera model and the picture checks
    expected_top_face,
    coloured_flakes,
    rectangle_matches,
    upright_edges,
    box_on_border)

SKIPPED = 77
SITE = None
CHROMIUM = None
URL = None
DISABLE_GPU = os.environ.get("FLAKEFALL_CHROMIUM_DISABLE_GPU", "") not in ("", "0")
BROWSER_OWN = set()  # with DISABLE_GPU: what Chromium says for any WebGL canvas (normalised)


# --------------------------------------------------------------------------
# What the test needs, and the page's server.

def unavailable(reason):
    """Skips the whole test, or fails it where CI must run it."""
    if os.environ.get("CI"):
        print(f"browser test cannot run: {reason} (CI is set, so this fails)", file=sys.stderr)
        sys.exit(1)
    print(f"SKIPPED: {reason}")
    sys.exit(SKIPPED)


def installed_playwright_version():
    try:
        with open(os.path.join(HERE, "node_modules", "playwright-core", "package.json")) as f:
            return json.load(f).get("version")
    except (OSError, ValueError):
        return None


def ensure_playwright():
    """npm ci, unless the locked version is already in node_modules."""
    with open(os.path.join(HERE, "package-lock.json")) as f:
        locked = json.load(f)["packages"]["node_modules/playwright-core"]["version"]
    if installed_playwright_version() == locked:
        return
    npm = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=HERE,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    if npm.returncode != 0 or installed_playwright_version() != locked:
        unavailable(f"npm ci could not install playwright-core {locked}: {npm.stdout.strip()[-500:]}")


def find_requirements():
    chromium = os.environ.get("FLAKEFALL_CHROMIUM") or shutil.which("chromium")
    if not chromium:
        unavailable("no chromium on PATH (set FLAKEFALL_CHROMIUM to use another)")
    for tool in ("node", "npm"):
        if not shutil.which(tool):
            unavailable(f"no {tool} on PATH")
    ensure_playwright()
    return chromium


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(site):
    """Serves site on 127.0.0.1 while the with block runs; gives the page's URL.
    Afterwards the server stops and its socket is closed."""
    handler = functools.partial(QuietHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/index.html"
    finally:
        server.shutdown()
        server.server_close()


# --------------------------------------------------------------------------
# The browser, through driver.js.

def normalised(message):
    # Each WebGL context names itself by its address.
    return re.sub(r"\[\.WebGL-0x[0-9a-f]+\]", "[.WebGL]", message)


def learn_browser_own_messages():
    with Browser() as b:
        seen = b.baseline()
    for m in seen:
        print(f"Chromium's own, for any WebGL 2 canvas, not counted against the page: {m}")
    return {normalised(m) for m in seen}


class DriverError(AssertionError):
    pass


class Browser:
    def __init__(self, chromium=None, disable_gpu=None):
        if disable_gpu is None:
            disable_gpu = DISABLE_GPU
        self.process = subprocess.Popen(
            ["node", os.path.join(HERE, "driver.js"), "--chromium", chromium or CHROMIUM]
            + (["--disable-gpu"] if disable_gpu else []),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=HERE)

    def call(self, cmd, **args):
        self.process.stdin.write(json.dumps(dict(cmd=cmd, **args)) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise DriverError(f"the driver ended during {cmd} (status {self.process.wait()})")
        answer = json.loads(line)
        if not answer.pop("ok"):
            raise DriverError(f"{cmd}: {answer.get('error')}")
        return answer

    def open(self, url, timing=False):
        self.call("open", url=url, timing=timing)

    def key(self, *keys):
        self.call("key", keys=list(keys))

    def shot(self):
        a = self.call("shot")
        return xharness.Image(a["width"], a["height"], base64.b64decode(a["rgb"]))

    def state(self):
        return self.call("state")

    def frames(self):
        return self.state()["frames"]

    def console(self):
        return self.call("console")["messages"]

    def baseline(self):
        return self.call("baseline")["messages"]

    def frame_times(self, frames):
        """(completed, started, callbacks), in ms of the page's clock: per
        frame, when it was complete and when the animation-frame callback it
        was drawn in started (if opened with timing), and how long each
        callback ran."""
        a = self.call("frameTimes", frames=frames)
        return a["times"], a["started"], a["callbacks"]

    def page_shot(self, path):
        self.call("pageShot", path=os.path.abspath(path))

    def close(self):
        try:
            self.call("close")
        except (DriverError, OSError, ValueError):
            pass
        try:
            self.process.stdin.close()
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# --------------------------------------------------------------------------

class PageTest(xharness.PictureAssertions, unittest.TestCase):
    ARTIFACT_PREFIX = "browser-"
    STEP_TIMEOUT = 30  # seconds for one change of picture on a loaded machine

    def setUp(self):
        self.b = Browser()
        self.addCleanup(self.b.close)
        self.b.open(URL)

    def shoot(self):
        return self.b.shot()

    def assert_console_clean(self):
        """No console error or warning at all; only with --disable-gpu are
        the browser's own for any WebGL canvas excepted."""
        own = [m for m in self.b.console() if normalised(m) not in BROWSER_OWN]
        hint = "" if DISABLE_GPU else (
            " (if these are Chromium's own because its GPU process cannot run here,"
            " FLAKEFALL_CHROMIUM_DISABLE_GPU=1 runs the test with --disable-gpu)")
        self.assertEqual(own, [], "the page's console errors and warnings" + hint)

    def wait_for_frames(self, at_least):
        """Until the page has completed at_least frames; returns the count."""
        def enough():
            n = self.b.frames()
            return n if n >= at_least else None
        return xharness.wait_until(enough, self.STEP_TIMEOUT, what=f"{at_least} frames")

    def wait_for_no_frames(self, gap=0.3):
        """Until no frame has come for gap seconds; returns the frame count."""
        def settled():
            before = self.b.frames()
            time.sleep(gap)
            after = self.b.frames()
            return after if after == before else None
        return xharness.wait_until(settled, self.STEP_TIMEOUT, what="the frames to stop")

    def pause(self):
        """Pauses the running animation; returns (frames, still picture)."""
        self.wait_for_frames(self.b.frames() + 2)
        self.b.key("a")
        frames = self.wait_for_no_frames()
        return frames, self.b.shot()

    def assert_still(self, frames, img, seconds, what):
        """No frame and no change of picture for the given time."""
        time.sleep(seconds)
        now, count = self.b.shot(), self.b.frames()
        if now != img or count != frames:
            self.fail(f"{what}: {count - frames} frames later the picture differs in "
                      f"{now.diff_count(img)} pixels; {self.save(img, 'before')}, "
                      f"{self.save(now, 'after')}")


class TestLoad(PageTest):
    def test_page_loads_titled_and_running(self):
        start = self.b.frames()
        self.wait_for_frames(start + 10)
        state = self.b.state()
        self.assertEqual(state["title"], xharness.TITLE)
        self.assertEqual(state["heading"], xharness.TITLE)
        self.assertEqual(state["status"], "running", state["statusText"])
        self.assert_console_clean()


class TestPicture(PageTest):
    def test_box_upright_edges_and_flakes(self):
        # The far face of the box, seen from the floor, undistorted, where the
        # camera model puts it.
        expected = expected_top_face(1.0, 640, 480)
        self.eventually(lambda img: rectangle_matches(img, expected), "the box's top face")
        # The upright edges run down to floor corners level with the eye:
        # they must be clipped, not dropped.
        self.eventually(upright_edges, "the upright edges")
        self.eventually(coloured_flakes, "coloured flakes")
        self.assert_console_clean()


class TestAnimation(PageTest):
    def test_pictures_change_while_running(self):
        self.wait_for_frames(self.b.frames() + 2)
        first = self.b.shot()
        time.sleep(0.4)
        second = self.b.shot()
        self.assertNotEqual(first, second, "two pictures 0.4 s apart are the same")
        self.assert_console_clean()


class TestPauseAndStep(PageTest):
    def test_pause_holds_and_space_draws_one_frame(self):
        frames, still = self.pause()
        self.assert_still(frames, still, 0.6, "paused with 'a'")

        for _ in range(3):
            self.b.key("space")
            xharness.wait_until(lambda: self.b.frames() > frames, self.STEP_TIMEOUT,
                                what="the frame of a space")
            after = self.b.shot()
            self.assertEqual(self.b.frames(), frames + 1, "frames drawn for one space")
            self.assertNotEqual(after, still, "the frame of a space shows the same picture")
            self.assert_still(frames + 1, after, 0.6, "after one space while paused")
            frames, still = frames + 1, after

        self.b.key("a")
        self.wait_for_frames(frames + 5)
        self.assert_console_clean()


class TestViewFromAbove(PageTest):
    def test_two_then_space_shows_the_box_on_the_border(self):
        frames, _ = self.pause()
        self.b.key("2", "space")
        xharness.wait_until(lambda: self.b.frames() > frames, self.STEP_TIMEOUT,
                            what="the frame of a space")
        ok, detail = box_on_border(self.b.shot())
        self.assertTrue(ok, f"the view from above: {detail}")
        self.assert_console_clean()


class TestQuit(PageTest):
    def test_q_ends_the_program_and_the_picture_holds(self):
        self.wait_for_frames(self.b.frames() + 2)
        self.b.key("q")
        xharness.wait_until(lambda: self.b.state()["status"] == "ended", self.STEP_TIMEOUT,
                            what="the page to say that the program ended")
        state = self.b.state()
        # exit(-1), as on the desktop: status 255.
        self.assertIn("Ended (exit status 255)", state["statusText"])
        frames, last = state["frames"], self.b.shot()
        self.assert_still(frames, last, 1.0, "after q")
        self.b.key("a", "space", "2", "z")
        self.assert_still(frames, last, 0.6, "keys after q")
        self.assert_console_clean()


def main():
    global SITE, CHROMIUM, URL
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--site")
    parser.add_argument("--prepare", action="store_true")
    args, rest = parser.parse_known_args()
    if args.prepare:
        print(f"chromium: {find_requirements()}, playwright-core {installed_playwright_version()}")
        return
    if not args.site:
        parser.error("--site is required")
    SITE = os.path.abspath(args.site)
    if not os.path.isfile(os.path.join(SITE, "index.html")):
        print(f"browser test: no site at {SITE} (build the web preset first)", file=sys.stderr)
        sys.exit(1)
    CHROMIUM = find_requirements()
    if DISABLE_GPU:
        BROWSER_OWN.update(learn_browser_own_messages())
    with serve(SITE) as URL:
        unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
