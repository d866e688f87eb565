"""The web page in headless Chromium and headless Firefox.

Run by CTest as:  browser_test.py --engine ENGINE --tools DIR --site DIR [TestCase ...]
             and:  browser_test.py --prepare --tools DIR   (installs puppeteer-core into DIR)

Serves the built site on 127.0.0.1 (a free port) and drives Debian's
Chromium or Firefox ESR through driver.js (puppeteer-core, installed into the
build tree with npm ci from this folder's package-lock.json; it never
downloads a browser). Each test case opens the page in a fresh browser
profile and fails on any console error or warning, page error or
Content-Security-Policy violation. In Chromium, WebGL runs on SwiftShader in
its GPU process; where that GPU process cannot start,
FLAKEFALL_CHROMIUM_DISABLE_GPU=1 runs Chromium with --disable-gpu instead:
it then composites in software and writes its own "GPU stall due to
ReadPixels" warnings for any WebGL canvas, so the test first learns what a
bare WebGL canvas gets and does not count those. Firefox draws WebGL with
Mesa's software renderer, reached through a private Xvfb.

Expected pictures come from the camera model the window tests use
(tests/window/scene.py), never from the page. The browsers are the ones on
PATH, or $FLAKEFALL_CHROMIUM and $FLAKEFALL_FIREFOX. Without the browser,
Node.js, npm or Xvfb (for Firefox), or when puppeteer-core is not installed,
the test is skipped (exit status 77). A failing picture check saves the
picture as a PNG in the working directory (or $FLAKEFALL_TEST_ARTIFACTS).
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
import statistics
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "window"))
import xharness  # noqa: E402  Image, the waits, PictureAssertions and the program's title
from scene import (  # noqa: E402  the camera model and the picture checks
    BOX,
    ZOOM_STEP,
    perspective_px,
    expected_top_face,
    coloured_flakes,
    grey_level,
    rectangle_matches,
    upright_edges,
    box_on_border)

SKIPPED = 77
ENGINES = ("chromium", "firefox")
SITE = None
ENGINE = "chromium"
BROWSER = None
TOOLS = None
URL = None
DISABLE_GPU = os.environ.get("FLAKEFALL_CHROMIUM_DISABLE_GPU", "") not in ("", "0")
BROWSER_OWN = set()  # with DISABLE_GPU: what Chromium says for any WebGL canvas (normalised)
# The README's command for serving the site, which the page shows when opened from disk.
SERVE_COMMAND = "python3 -m http.server --bind 127.0.0.1 --directory build-web/site 8000"


# --------------------------------------------------------------------------
# What the test needs, and the page's server.

def unavailable(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIPPED)


def default_tools():
    """Where the web build installs puppeteer-core (for the scripts)."""
    return os.path.join(ROOT, "build-web", "browser-tools")


def installed_puppeteer_version(tools):
    try:
        with open(os.path.join(tools, "node_modules", "puppeteer-core", "package.json")) as f:
            return json.load(f).get("version")
    except (OSError, ValueError):
        return None


def ensure_puppeteer(tools, install=True):
    """npm ci into tools (a build folder, never the source tree), unless the
    locked version is there already."""
    with open(os.path.join(HERE, "package-lock.json")) as f:
        locked = json.load(f)["packages"]["node_modules/puppeteer-core"]["version"]
    if installed_puppeteer_version(tools) == locked:
        return
    if not install:
        unavailable(f"puppeteer-core {locked} is not installed in {tools} (browser.tools installs it)")
    os.makedirs(tools, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copyfile(os.path.join(HERE, name), os.path.join(tools, name))
    npm = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=tools,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    if npm.returncode != 0 or installed_puppeteer_version(tools) != locked:
        unavailable(f"npm ci could not install puppeteer-core {locked}: {npm.stdout.strip()[-500:]}")


def find_browser(engine):
    if engine == "chromium":
        found = os.environ.get("FLAKEFALL_CHROMIUM") or shutil.which("chromium")
        if not found:
            unavailable("no chromium on PATH (set FLAKEFALL_CHROMIUM to use another)")
    else:
        found = (os.environ.get("FLAKEFALL_FIREFOX") or shutil.which("firefox-esr")
                 or shutil.which("firefox"))
        if not found:
            unavailable("no firefox-esr on PATH (set FLAKEFALL_FIREFOX to use another)")
        if not shutil.which("Xvfb"):
            unavailable("no Xvfb on PATH (Firefox reaches its WebGL renderer through X)")
    return found


def find_requirements(engine="chromium", tools=None, install=True):
    """The browser's path, once Node.js, npm and puppeteer-core are there."""
    browser = find_browser(engine)
    for tool in ("node", "npm"):
        if not shutil.which(tool):
            unavailable(f"no {tool} on PATH")
    ensure_puppeteer(tools or default_tools(), install)
    return browser


class PageHandler(http.server.SimpleHTTPRequestHandler):
    """The site; under /fault/<what>/ the same site with one fault of a
    server: nojs and nowasm leave out flakefall.js or flakefall.wasm, and
    textwasm sends flakefall.wasm as text/plain."""
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})
    fault = None

    def do_GET(self):
        m = re.match(r"^/fault/([a-z]+)(/.*)$", self.path)
        if m:
            self.fault, self.path = m.group(1), m.group(2)
        name = self.path.split("?")[0].rsplit("/", 1)[-1]
        if (self.fault, name) in (("nojs", "flakefall.js"), ("nowasm", "flakefall.wasm")):
            self.send_error(404)
            return
        super().do_GET()

    def guess_type(self, path):
        if self.fault == "textwasm" and path.endswith(".wasm"):
            return "text/plain"
        return super().guess_type(path)

    def log_message(self, *args):
        pass


# The scripts' name for it.
QuietHandler = PageHandler


@contextlib.contextmanager
def serve(site):
    """Serves site on 127.0.0.1 while the with block runs; gives the page's URL.
    Afterwards the server stops and its socket is closed."""
    handler = functools.partial(PageHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/index.html"
    finally:
        server.shutdown()
        server.server_close()


def with_fault(url, fault):
    return url.replace("/index.html", f"/fault/{fault}/index.html")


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
    def __init__(self, path=None, disable_gpu=None, engine=None, tools=None):
        self.engine = engine or ENGINE
        if disable_gpu is None:
            disable_gpu = DISABLE_GPU
        self.x = None
        env = None
        if self.engine == "firefox":
            # Headless Firefox still draws WebGL through an X display.
            self.x = xharness.XServer()
            env = self.x.env
        self.process = subprocess.Popen(
            ["node", os.path.join(HERE, "driver.js"), "--engine", self.engine,
             "--browser", path or BROWSER or find_browser(self.engine),
             "--modules", os.path.join(tools or TOOLS or default_tools(), "node_modules")]
            + (["--disable-gpu"] if disable_gpu and self.engine == "chromium" else []),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=HERE, env=env)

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

    def open(self, url, timing=False, **options):
        """options: wait (for the first frame; default true), webgl, epoch,
        width, height, scale (the viewport and its devicePixelRatio)."""
        self.call("open", url=url, timing=timing, **options)

    def viewport(self, width, height, scale):
        self.call("viewport", width=width, height=height, scale=scale)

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

    def lose_context(self):
        self.call("loseContext")

    def restore_context(self):
        self.call("restoreContext")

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
        if self.x:
            self.x.stop()
            self.x = None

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
        hint = "" if DISABLE_GPU or ENGINE != "chromium" else (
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

    def step(self):
        """Draws one frame while paused (space); returns its picture."""
        frames = self.b.frames()
        self.b.key("space")
        xharness.wait_until(lambda: self.b.frames() > frames, self.STEP_TIMEOUT,
                            what="the frame of a space")
        return self.b.shot()

    def eventually_stepping(self, check, what, img=None, tries=20):
        """While paused: until check(picture) holds, one frame (space) at a
        time, as a flake over a line hides it from one picture only."""
        img = img or self.b.shot()
        for _ in range(tries):
            ok, detail = check(img)
            if ok:
                return img
            img = self.step()
        self.fail(f"{what}, in {tries} frames: {detail}; {self.save(img, what.replace(' ', '_'))}")

    def assert_still(self, frames, img, seconds, what):
        """No frame and no change of picture for the given time."""
        time.sleep(seconds)
        now, count = self.b.shot(), self.b.frames()
        if now != img or count != frames:
            self.fail(f"{what}: {count - frames} frames later the picture differs in "
                      f"{now.diff_count(img)} pixels; {self.save(img, 'before')}, "
                      f"{self.save(now, 'after')}")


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
        self.wait_for_frames(self.b.frames() + 10)
        self.assert_console_clean()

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


class TestZoom(PageTest):
    def test_Z_zooms_out_and_z_zooms_in(self):
        # While running: the crowd of flakes in the middle, which can hide
        # an edge of the face, moves on quickly.
        self.eventually(lambda img: rectangle_matches(img, expected_top_face(1.0, 640, 480)),
                        "the top face at zoom 1")
        zoom = 1.0
        # Z widens the field of view (the face shrinks); z narrows it. A key
        # that arrived lower-cased would zoom the wrong way.
        for key in ("Z", "z", "z"):
            zoom = zoom / ZOOM_STEP if key == "Z" else zoom * ZOOM_STEP
            self.b.key(key)
            expected = expected_top_face(zoom, 640, 480)
            self.eventually(lambda img: rectangle_matches(img, expected),
                            f"the top face after {key} (zoom {zoom:g})")
        self.assert_console_clean()


LOST = "Paused: the browser took the graphics context away; waiting for it to come back"


class TestContextLoss(PageTest):
    def wait_for_state(self, wanted):
        return xharness.wait_until(
            lambda: (lambda st: st if st["status"] == wanted else None)(self.b.state()),
            self.STEP_TIMEOUT, what=f"the status {wanted}")

    def lose(self):
        """Loses the context; checks the page says so and neither draws nor steps."""
        self.b.lose_context()
        state = self.wait_for_state("lost")
        self.assertEqual(state["statusText"], LOST)
        frames = self.wait_for_no_frames()
        # Keys wait with the frames: nothing is drawn into a lost context.
        self.b.key("space")
        time.sleep(0.5)
        self.assertEqual(self.b.frames(), frames, "frames drawn while the context was lost")
        return frames

    def assert_picture_back(self, what):
        self.eventually(lambda img: rectangle_matches(img, expected_top_face(1.0, 640, 480)),
                        f"{what}: the box's top face")
        self.eventually(coloured_flakes, f"{what}: coloured flakes")

    def test_lost_and_restored_while_running(self):
        self.wait_for_frames(self.b.frames() + 5)
        frames = self.lose()
        self.b.restore_context()
        self.wait_for_state("running")
        self.wait_for_frames(frames + 10)
        self.assert_picture_back("running again after the context came back")
        # Keys work again: a pauses.
        self.b.key("a")
        self.wait_for_state("paused")
        self.assert_console_clean()

    def test_lost_and_restored_while_paused(self):
        frames, still = self.pause()
        self.assertEqual(self.lose(), frames, "frames while paused and lost")
        self.b.restore_context()
        state = self.wait_for_state("paused")
        self.assertIn(f"Paused at frame {frames}", state["statusText"])
        # The last frame is shown again without the program drawing it.
        time.sleep(0.3)
        self.assertEqual(self.b.frames(), frames)
        img = self.b.shot()
        if img != still:
            self.fail(f"the restored picture differs from the one before in {img.diff_count(still)}"
                      f" pixels; {self.save(still, 'before')}, {self.save(img, 'after')}")
        self.assertTrue(*coloured_flakes(img))
        self.b.key("space")
        self.wait_for_frames(frames + 1)
        self.b.key("a")
        self.wait_for_frames(frames + 10)
        self.assert_console_clean()


class TestLoadFaults(xharness.PictureAssertions, unittest.TestCase):
    """Each fault ends in a status line that names it."""
    ARTIFACT_PREFIX = "browser-"
    TIMEOUT = 30

    def setUp(self):
        self.b = Browser()
        self.addCleanup(self.b.close)

    def final_state(self, states=("failed", "ended", "unserved")):
        return xharness.wait_until(
            lambda: (lambda st: st if st["status"] in states else None)(self.b.state()),
            self.TIMEOUT, what="the page to say why it does not run")

    def page_errors(self):
        return [m for m in self.b.console() if m.startswith(("page error", "policy violation"))]

    def test_opened_from_disk(self):
        self.b.open("file://" + os.path.join(SITE, "index.html"), wait=False)
        state = self.final_state()
        self.assertEqual(state["status"], "unserved", state["statusText"])
        self.assertIn("served over HTTP", state["statusText"])
        self.assertIn(SERVE_COMMAND, state["statusText"])
        self.assertEqual(self.b.console(), [])

    def test_missing_files(self):
        for fault, name in (("nojs", "flakefall.js"), ("nowasm", "flakefall.wasm")):
            with self.subTest(missing=name):
                self.b.open(with_fault(URL, fault), wait=False)
                state = self.final_state()
                self.assertEqual(state["status"], "failed", state["statusText"])
                self.assertIn(name, state["statusText"])
                self.assertEqual(state["frames"], 0)
                self.assertEqual(self.page_errors(), [])
                # The browser reports the failed request; nothing else.
                others = [m for m in self.b.console() if name not in m and "404" not in m]
                self.assertEqual(others, [])

    def test_wasm_as_text_runs_and_ends_in_the_programs_words(self):
        self.b.open(with_fault(URL, "textwasm"))
        self.b.key("q")
        state = self.final_state()
        self.assertEqual(state["status"], "ended")
        self.assertRegex(state["statusText"],
                         r"^Ended \(exit status 255\) after \d+ frames: nothing more is drawn\.$")
        self.assertEqual(self.b.console(), [])

    def test_no_webgl(self):
        self.b.open(URL, wait=False, webgl=False)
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
    def test_the_drawing_buffer_follows_the_pixel_ratio_and_lines_widen_with_it(self):
        frames, img1 = self.pause()
        state = self.b.state()["layout"]
        self.assertEqual(state["buffer"], {"width": 640, "height": 480})
        narrow, weight1 = cross_section(img1, 1)
        self.assertGreaterEqual(narrow, 1, f"no upright edges; {self.save(img1, 'ratio1')}")

        # As a browser zoom or a move to a denser screen does it.
        self.b.viewport(900, 900, 2)
        xharness.wait_until(lambda: self.b.frames() > frames, self.STEP_TIMEOUT,
                            what="the picture drawn again at ratio 2")
        state = self.b.state()["layout"]
        self.assertEqual(state["pixelRatio"], 2)
        self.assertEqual(state["canvas"]["width"], 640)
        self.assertEqual(state["buffer"], {"width": 1280, "height": 960})
        # Where the camera model puts them, away from the crowded middle.
        img2 = self.eventually_stepping(lambda img: upright_edges(downsampled(img, 2)),
                                        "the upright edges at ratio 2, in 2 x 2 blocks")
        wide, weight2 = cross_section(img2, 2)
        print(f"an upright edge across a row: {narrow} pixels, grey {weight1} at ratio 1;"
              f" {wide} pixels, grey {weight2} at ratio 2")
        # The line is twice as wide in device pixels (its grey summed across
        # doubles; unscaled it would stay the same), and sharp: it lights at
        # most twice the pixels, as its smoothing still fades over one device
        # pixel (a stretched picture would smear it wider).
        detail = f"; {self.save(img1, 'ratio1')}, {self.save(img2, 'ratio2')}"
        self.assertTrue(1.6 <= weight2 / weight1 <= 2.4,
                        f"grey across an edge {weight2} at ratio 2, {weight1} at ratio 1" + detail)
        self.assertLessEqual(wide, 2 * narrow,
                             f"an edge lights {wide} pixels at ratio 2, {narrow} at ratio 1" + detail)

        # A narrower window: the canvas shrinks, and its buffer with it.
        self.b.viewport(500, 900, 2)

        def followed():
            layout = self.b.state()["layout"]
            canvas, buffer = layout["canvas"], layout["buffer"]
            return layout if (canvas["width"] < 500
                              and abs(buffer["width"] - 2 * canvas["width"]) <= 1
                              and abs(buffer["height"] - 2 * canvas["height"]) <= 1) else None
        layout = xharness.wait_until(followed, self.STEP_TIMEOUT,
                                     what="the canvas and its buffer to shrink")
        self.assertAlmostEqual(layout["canvas"]["height"], layout["canvas"]["width"] * 3 / 4,
                               delta=1)
        self.assert_console_clean()

    def test_opened_at_ratio_2(self):
        self.b.close()
        self.b = Browser()
        self.b.open(URL, width=900, height=900, scale=2)
        state = self.b.state()["layout"]
        self.assertEqual(state["buffer"], {"width": 1280, "height": 960})
        self.eventually(lambda img: rectangle_matches(downsampled(img, 2),
                                                      expected_top_face(1.0, 640, 480)),
                        "the box's top face at ratio 2, in 2 x 2 blocks")
        self.assert_console_clean()


class TestSmallScreen(PageTest):
    def setUp(self):
        self.b = Browser()
        self.addCleanup(self.b.close)
        self.b.open(URL, width=390, height=844, scale=3)

    def test_a_phone_sized_screen(self):
        self.wait_for_frames(self.b.frames() + 2)
        layout = self.b.state()["layout"]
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
        self.b.key("a")
        xharness.wait_until(lambda: self.b.state()["status"] == "paused", self.STEP_TIMEOUT,
                            what="a to pause")
        self.assert_console_clean()


def main():
    global SITE, ENGINE, BROWSER, TOOLS, URL
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--site")
    parser.add_argument("--engine", choices=ENGINES, default="chromium")
    parser.add_argument("--tools", default=default_tools())
    parser.add_argument("--prepare", action="store_true")
    args, rest = parser.parse_known_args()
    TOOLS = os.path.abspath(args.tools)
    if args.prepare:
        for tool in ("node", "npm"):
            if not shutil.which(tool):
                unavailable(f"no {tool} on PATH")
        ensure_puppeteer(TOOLS)
        print(f"puppeteer-core {installed_puppeteer_version(TOOLS)} in {TOOLS}")
        return
    if not args.site:
        parser.error("--site is required")
    SITE = os.path.abspath(args.site)
    if not os.path.isfile(os.path.join(SITE, "index.html")):
        print(f"browser test: no site at {SITE} (build the web preset first)", file=sys.stderr)
        sys.exit(1)
    ENGINE = args.engine
    BROWSER = find_requirements(ENGINE, TOOLS, install=False)
    if DISABLE_GPU and ENGINE == "chromium":
        BROWSER_OWN.update(learn_browser_own_messages())
    with serve(SITE) as URL:
        unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
