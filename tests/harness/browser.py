"""The page in headless Chromium or headless Firefox ESR, through the browser
tests' driver (tests/browser/driver.js, on puppeteer-core, which npm ci
installs into a build folder from that folder's package-lock.json; it never
downloads a browser).

    with harness.Browser(find_requirements("chromium", tools), tools=tools) as b:
        b.open(url)                      # a fresh profile; waits for the first frame
        b.key("a")
        img = b.screenshot()             # the canvas, an Image

Browser is a driver for harness.Scenarios (key, screenshot, frames,
wait_exit), as the window's Session is. The browsers are the ones on PATH, or
$FLAKEFALL_CHROMIUM and $FLAKEFALL_FIREFOX; what is missing raises
Unavailable with the reason. In Chromium, WebGL runs on SwiftShader in its
GPU process; FLAKEFALL_CHROMIUM_DISABLE_GPU=1 runs it with --disable-gpu
instead (for where that GPU process cannot start): it then composites in
software and writes its own "GPU stall due to ReadPixels" warnings for any
WebGL canvas, which own_messages() learns so that they are not counted
against the page. Firefox draws WebGL with Mesa's software renderer, reached
through a private Xvfb.
"""

import base64
import json
import os
import re
import shutil
import subprocess

from .pictures import Image
from .waits import STEP_TIMEOUT, HarnessError, wait_until
from .xwindow import XServer

_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(_TESTS)
# The driver and the npm files that pin puppeteer-core.
NODE_SIDE = os.path.join(_TESTS, "browser")
ENGINES = ("chromium", "firefox")
DISABLE_GPU = os.environ.get("FLAKEFALL_CHROMIUM_DISABLE_GPU", "") not in ("", "0")
# Said with console faults in Chromium on its GPU process.
CONSOLE_HINT = (" (if these are Chromium's own because its GPU process cannot run here,"
                " FLAKEFALL_CHROMIUM_DISABLE_GPU=1 runs the test with --disable-gpu)")


class Unavailable(HarnessError):
    """Something the page's driver needs is missing; the message says what."""


class DriverError(AssertionError):
    """The driver could not do a command, or ended."""


def default_tools():
    """Where the web build installs puppeteer-core (for the scripts)."""
    return os.path.join(ROOT, "build-web", "browser-tools")


def installed_puppeteer_version(tools):
    try:
        with open(os.path.join(tools, "node_modules", "puppeteer-core", "package.json")) as f:
            return json.load(f).get("version")
    except (OSError, ValueError):
        return None


def _locked_puppeteer():
    with open(os.path.join(NODE_SIDE, "package-lock.json")) as f:
        return json.load(f)["packages"]["node_modules/puppeteer-core"]


def version_tuple(text):
    """(major, minor, patch) of "v18.20.4" or ">=18", missing parts 0; None
    for anything else."""
    m = re.fullmatch(r"\s*(?:v|>=\s*)?(\d+)(?:\.(\d+))?(?:\.(\d+))?\s*", text or "")
    return tuple(int(part or 0) for part in m.groups()) if m else None


def require_node():
    for tool in ("node", "npm"):
        if not shutil.which(tool):
            raise Unavailable(f"no {tool} on PATH")
    # A Node.js older than the driver supports fails in the driver, not in
    # the page: say so once instead.
    locked = _locked_puppeteer()
    wanted = locked.get("engines", {}).get("node", "")
    have = subprocess.run(["node", "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()
    if version_tuple(have) and version_tuple(wanted) and version_tuple(have) < version_tuple(wanted):
        raise Unavailable(f"Node.js {have} is older than puppeteer-core {locked['version']}"
                          f" supports (node {wanted})")


def ensure_puppeteer(tools, install=True):
    """npm ci into tools (a build folder, never the source tree), unless the
    locked version is there already; returns that version."""
    locked = _locked_puppeteer()["version"]
    if installed_puppeteer_version(tools) == locked:
        return locked
    if not install:
        raise Unavailable(f"puppeteer-core {locked} is not installed in {tools}"
                          " (browser.tools installs it)")
    require_node()
    os.makedirs(tools, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copyfile(os.path.join(NODE_SIDE, name), os.path.join(tools, name))
    npm = subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=tools,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    if npm.returncode != 0 or installed_puppeteer_version(tools) != locked:
        raise Unavailable(f"npm ci could not install puppeteer-core {locked}: "
                          f"{npm.stdout.strip()[-500:]}")
    return locked


def find_browser(engine):
    if engine == "chromium":
        found = os.environ.get("FLAKEFALL_CHROMIUM") or shutil.which("chromium")
        if not found:
            raise Unavailable("no chromium on PATH (set FLAKEFALL_CHROMIUM to use another)")
    else:
        found = (os.environ.get("FLAKEFALL_FIREFOX") or shutil.which("firefox-esr")
                 or shutil.which("firefox"))
        if not found:
            raise Unavailable("no firefox-esr on PATH (set FLAKEFALL_FIREFOX to use another)")
        if not shutil.which("Xvfb"):
            raise Unavailable("no Xvfb on PATH (Firefox reaches its WebGL renderer through X)")
    return found


def find_requirements(engine="chromium", tools=None, install=True):
    """The browser's path, once Node.js, npm and puppeteer-core are there."""
    browser = find_browser(engine)
    require_node()
    ensure_puppeteer(tools or default_tools(), install)
    return browser


def normalised(message):
    # Each WebGL context names itself by its address.
    return re.sub(r"\[\.WebGL-0x[0-9a-f]+\]", "[.WebGL]", message)


class Browser:
    """One browser and its driver. path: the browser (found for the engine
    when not given); tools: where puppeteer-core is installed; disable_gpu
    (Chromium only): None follows FLAKEFALL_CHROMIUM_DISABLE_GPU."""

    def __init__(self, path=None, engine="chromium", tools=None, disable_gpu=None):
        self.engine = engine
        self.disable_gpu = (DISABLE_GPU if disable_gpu is None else disable_gpu) \
            and engine == "chromium"
        self.x = None
        env = None
        if engine == "firefox":
            # Headless Firefox still draws WebGL through an X display.
            self.x = XServer()
            env = self.x.env
        self.process = subprocess.Popen(
            ["node", os.path.join(NODE_SIDE, "driver.js"), "--engine", engine,
             "--browser", path or find_browser(engine),
             "--modules", os.path.join(tools or default_tools(), "node_modules")]
            + (["--disable-gpu"] if self.disable_gpu else []),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=NODE_SIDE, env=env)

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
        width, height, scale (the viewport and its devicePixelRatio), touch
        (a touch screen, the only pointer), reducedMotion, forcedColors,
        loadTimeout (ms before the page says its files have not arrived),
        offscreen (False: the page sees no OffscreenCanvas)."""
        self.call("open", url=url, timing=timing, **options)

    def viewport(self, width, height, scale):
        self.call("viewport", width=width, height=height, scale=scale)

    def visit(self, url):
        """The open page goes to url, in the same profile and its cache."""
        self.call("visit", url=url)

    def reload(self):
        self.call("reload")

    def scroll(self, y):
        """Scrolls the page to y CSS pixels (made taller as needed)."""
        self.call("scroll", y=y)

    # --- the driver of harness.Scenarios ------------------------------------------

    def key(self, *keys):
        """Presses the keys (X keysym names: "a", "space", "Z") on the canvas."""
        self.call("key", keys=list(keys))

    def screenshot(self):
        """The canvas's picture, in device pixels."""
        a = self.call("shot")
        return Image(a["width"], a["height"], base64.b64decode(a["rgb"]))

    def frames(self):
        """The frames the page has completed."""
        return self.state()["frames"]

    def settled(self):
        """Until the program draws no frame of its own (paused, or the
        context lost, or ended) and the frame count and the picture hold
        over two of the page's animation frames, as a worker's frame reaches
        the canvas only at one of them; gives the picture."""
        def quiet():
            state = self.state()
            if state["animating"] != "0" and state["status"] not in ("lost", "ended"):
                return None
            before = self.screenshot()
            self.page_frames(2)
            after = self.screenshot()
            return after if after == before and self.frames() == state["frames"] else None
        return wait_until(quiet, STEP_TIMEOUT, what="the frames to stop")

    def wait_exit(self, timeout=STEP_TIMEOUT):
        """Waits until the page says that the program ended; returns its exit
        status as the page gives it."""
        state = wait_until(lambda: (lambda st: st if st["status"] == "ended" else None)(
            self.state()), timeout, what="the page to say that the program ended")
        m = re.match(r"Ended \(exit status (-?\d+)\)", state["statusText"])
        if not m:
            raise DriverError(f"the page ended without an exit status: {state['statusText']!r}")
        return int(m.group(1))

    # --- the page's own -----------------------------------------------------------

    def state(self):
        return self.call("state")

    def console(self):
        return self.call("console")["messages"]

    def console_faults(self, own=()):
        """The console's errors and warnings, page errors and policy
        violations, but those in own (normalised: see own_messages)."""
        return [m for m in self.console() if normalised(m) not in own]

    def chord(self, modifier, key):
        """key pressed with modifier (puppeteer's names: "Control", "Alt") held."""
        self.call("chord", modifier=modifier, key=key)

    def key_event(self, key, code, shift=False):
        """One key with the given key and code values (a non-Latin layout)."""
        self.call("keyEvent", key=key, code=code, shift=shift)

    def tap(self, selector):
        """A tap by touch on the element's middle."""
        self.call("tap", selector=selector)

    def focus(self, selector):
        self.call("focus", selector=selector)

    def away_and_back(self, url):
        """Goes to url, then back to the page (as the back button does) until
        it draws again; gives its frames before going, at its pagehide and
        its pageshow (both None unless the back/forward cache kept it) and as
        first seen back."""
        a = self.call("awayAndBack", url=url)
        return a["before"], a["left"], a["shown"], a["back"]

    def hide(self):
        """Another tab in front of the page's; gives the page's visibilityState."""
        return self.call("hide")["visibility"]

    def show(self):
        """The page's tab in front again; gives its visibilityState."""
        return self.call("show")["visibility"]

    def freeze(self):
        """(Chromium) Freezes the page, as a browser does a tab long in the background."""
        self.call("freeze")

    def unfreeze(self):
        self.call("unfreeze")

    def click(self, selector, button="left"):
        """A mouse click on the element's middle, scrolled into view."""
        self.call("click", selector=selector, button=button)

    def watch_frames(self):
        """From now on, notes the program's number of each frame it
        completes, and each time it takes in whether it is seen."""
        self.call("watchFrames")

    def watched_frames(self):
        """Since watch_frames, in order: each frame's number, and "seen" or
        "unseen"."""
        return self.call("watchedFrames")["frames"]

    def watch_defaults(self):
        """From now on, notes each keydown and contextmenu event as it leaves the page."""
        self.call("watchDefaults")

    def defaults(self):
        """Since watch_defaults: (type, key, ctrl, defaultPrevented, target) for each."""
        return [tuple(e) for e in self.call("defaults")["events"]]

    def hit_at_centre(self, selector):
        """Whether the element's middle, scrolled into view, hits the element."""
        return self.call("hitAtCentre", selector=selector)["hit"]

    def element_colour(self, selector):
        """The mean (r, g, b) of the element as the page shows it."""
        return tuple(self.call("elementColour", selector=selector)["mean"])

    def description(self):
        """(Chromium) The canvas's accessible description, as the browser computes it."""
        return self.call("description")["description"]

    def worker_messages(self):
        """Each message the page has sent its worker, as (name, first
        argument if a number)."""
        return [tuple(m) for m in self.call("workerMessages")["sent"]]

    def status_log(self):
        """Each change seen in the status element since the page opened, as
        (state, text)."""
        return [tuple(entry) for entry in self.call("statusLog")["log"]]

    def axe(self, url):
        """axe-core's violations on the page, axe.min.js loaded from url."""
        return self.call("axe", url=url)["violations"]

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

    def page_frames(self, count):
        """Returns once count animation frames of the page's thread have begun."""
        self.call("pageFrames", count=count)

    def frame_turns(self, frames):
        """For each of the next frames, the page's animation frame it was
        drawn in (its timestamp), or None outside any; the program on the
        page's thread, opened with timing."""
        return self.call("frameTurns", frames=frames)["turns"]

    def key_delays(self, count, key="x"):
        """(delays, stamped, share): presses key count times; for each, the
        ms from the driver's send to a keydown listener on the page's thread,
        and from the event's timeStamp to it; and the share of that span the
        thread spent in animation-frame callbacks (if opened with timing)."""
        a = self.call("keyDelays", count=count, key=key)
        return a["delays"], a["stamped"], a["callbackShare"]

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


def own_messages(**browser):
    """What this browser says for a bare WebGL 2 canvas, page or no page
    (normalised): with --disable-gpu, Chromium's own warnings. browser: the
    arguments of Browser."""
    with Browser(**browser) as b:
        return {normalised(m) for m in b.baseline()}
