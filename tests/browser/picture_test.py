"""The page's picture against the desktop window's, from the same seeds.

Run by CTest as:
  picture_test.py --site DIR --native-build DIR [--engine chromium|firefox] [--tools DIR] [--frames 200]

The desktop program (DIR/flakefall of the native build) runs in a private
Xvfb with Mesa's llvmpipe, and again with softpipe (GALLIUM_DRIVER), with the
build's fixed-clock shim preloaded (tests/tools/shims/fixed_clock.cpp): time()
answers the same second on every run, so the generators get the same seeds,
and the program is held after its Nth frame, whose picture is read from the
window. The page is opened with its date held at that second (the driver's
epoch), paused with `a` and stepped with the space key to the same frame,
and its picture is read from the canvas.

A pixel is off when one of its channels differs by more than 32 levels. The
share of such pixels between llvmpipe and softpipe, two renderers of the same
driver stack, is the yardstick. The page follows llvmpipe's rule for smooth
lines, so against llvmpipe it may differ by no more than a tenth of that
share (the page's own difference is about a fiftieth of it: a change to how
the lines are covered, worth a few tenths of a percent of the pixels, fails).
Where llvmpipe drops the box's upright edges (Debian 13's does, in this
window), it cannot serve as the desktop picture: the page is compared with
softpipe instead, and the output says so. The page then differs from
softpipe by about what llvmpipe does (the share the two differ by on Debian
12), as it follows llvmpipe's lines; it may differ by a fifth more, which
the same change to the lines' coverage, worth a tenth of a percent of the
pixels against softpipe, fails. The test prints the shares and the ratio.

Without the native build, an X server, Chromium, Node.js or npm it prints
SKIPPED with the reason and exits 77. A failure saves the pictures as PNGs in
the working directory (or $FLAKEFALL_TEST_ARTIFACTS).
"""

import argparse
import os
import shutil
import sys

import harness
from harness import browser
from harness.page import serve
from harness.scene import upright_edges

OFF_LEVELS = 32
# The seeds' second: any fixed value does; this one is 2023-11-14 22:13:20 UTC.
EPOCH = 1700000000
# llvmpipe against softpipe on Debian 12 (Mesa 22.3), frame 200 from EPOCH:
# the yardstick where this machine's llvmpipe cannot serve.
DEBIAN12_RENDERER_SHARE = 0.0027
# The most the page's share may be, as a multiple of the yardstick, by the
# renderer it is compared with. Against softpipe the page's own share is
# about the yardstick itself, so the room above it is what a fault must beat.
LIMIT = {"llvmpipe": 0.1, "softpipe": 1.2}


def off_share(a, b):
    """The share of pixels with a channel more than OFF_LEVELS apart."""
    if (a.width, a.height) != (b.width, b.height):
        raise AssertionError(f"pictures of different sizes: {a.width}x{a.height}, "
                             f"{b.width}x{b.height}")
    off = 0
    pa, pb = a.rgb, b.rgb
    for i in range(0, len(pa), 3):
        if (abs(pa[i] - pb[i]) > OFF_LEVELS or abs(pa[i + 1] - pb[i + 1]) > OFF_LEVELS
                or abs(pa[i + 2] - pb[i + 2]) > OFF_LEVELS):
            off += 1
    return off / (a.width * a.height)


def desktop_picture(program, shim, frames, driver):
    """The window's picture after the program's frame `frames` with Mesa's
    `driver` (llvmpipe or softpipe), time() answering EPOCH."""
    workdir = os.environ.get("FLAKEFALL_TEST_ARTIFACTS") or os.getcwd()
    held = os.path.join(workdir, f"picture-test-{driver}-{os.getpid()}.held")
    if os.path.exists(held):
        os.remove(held)
    env = {"LD_PRELOAD": shim, "FLAKEFALL_CLOCK": str(EPOCH),
           "FLAKEFALL_HOLD_AT_FRAME": str(frames), "FLAKEFALL_HELD_FILE": held,
           "GALLIUM_DRIVER": driver, "LIBGL_ALWAYS_SOFTWARE": "1"}
    try:
        with harness.Session(program, env=env) as s:
            harness.wait_until(lambda: os.path.exists(held) or not s.alive(), 300,
                                what=f"the program ({driver}) to reach frame {frames}")
            if not os.path.exists(held):
                raise AssertionError(f"the program ({driver}) ended before frame {frames}: "
                                     f"{s.stderr_text().strip()[-500:]}")
            return s.screenshot()
    finally:
        if os.path.exists(held):
            os.remove(held)


def page_picture(url, browser_path, engine, tools, frames):
    """The canvas's picture after the page's frame `frames`: paused with `a`
    (a few frames in), then stepped with the space key."""
    with harness.Browser(browser_path, engine=engine, tools=tools) as b:
        b.open(url, epoch=EPOCH)
        b.key("a")
        # The status shows the pause at once; the frame count is final once
        # the program has taken it in and stopped animating.
        harness.wait_until(lambda: (lambda st: st["status"] == "paused" and st["animating"] == "0")(
                               b.state()), harness.STEP_TIMEOUT, what="the page to pause")
        last = b.frames()
        if last > frames:
            raise AssertionError(f"the page drew {last} frames before it paused, more than "
                                 f"{frames}")
        for _ in range(frames - last):
            b.key("space")
        harness.wait_until(lambda: b.frames() >= frames, 120,
                            what=f"the page to reach frame {frames}")
        picture = b.settled()
        if b.frames() != frames:
            raise AssertionError(f"the page drew {b.frames()} frames, not {frames}")
        return picture


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--native-build", required=True)
    parser.add_argument("--engine", choices=browser.ENGINES, default="chromium")
    parser.add_argument("--tools", default=browser.default_tools())
    parser.add_argument("--frames", type=int, default=200)
    args = parser.parse_args()

    program = os.path.join(args.native_build, "flakefall")
    shim = os.path.join(args.native_build, "tests", "tools", "shims", "libflakefall_fixed_clock.so")
    for path in (program, shim):
        if not os.path.exists(path):
            harness.skip(f"no {path} (build the default preset first)")
    for tool in ("Xvfb", "xwd", "xdotool"):
        if not shutil.which(tool):
            harness.skip(f"no {tool} on PATH")
    site = os.path.abspath(args.site)
    if not os.path.isfile(os.path.join(site, "index.html")):
        print(f"picture test: no site at {site} (build the web preset first)", file=sys.stderr)
        return 1
    tools = os.path.abspath(args.tools)
    try:
        browser_path = browser.find_requirements(args.engine, tools, install=False)
    except harness.Unavailable as exc:
        harness.skip(exc)

    llvmpipe = desktop_picture(program, shim, args.frames, "llvmpipe")
    softpipe = desktop_picture(program, shim, args.frames, "softpipe")
    with serve(site) as url:
        page = page_picture(url, browser_path, args.engine, tools, args.frames)

    renderers = off_share(llvmpipe, softpipe)
    edges_llvmpipe, _ = upright_edges(llvmpipe)
    edges_softpipe, detail = upright_edges(softpipe)
    if not edges_softpipe:
        raise AssertionError(f"softpipe's picture lacks the box's upright edges: {detail}")
    if edges_llvmpipe:
        reference, yardstick = llvmpipe, renderers
        print(f"llvmpipe against softpipe: {renderers:.4%} of pixels off by more than "
              f"{OFF_LEVELS} levels")
        against = "llvmpipe"
    else:
        reference, yardstick = softpipe, DEBIAN12_RENDERER_SHARE
        print(f"llvmpipe drops the box's upright edges here ({renderers:.4%} of pixels off "
              f"against softpipe), so it cannot serve as the desktop picture: the page is "
              f"compared with softpipe, against llvmpipe's share on Debian 12 "
              f"({DEBIAN12_RENDERER_SHARE:.2%})")
        against = "softpipe"
    share = off_share(page, reference)
    ratio = share / yardstick if yardstick > 0 else float("inf")
    print(f"page ({args.engine}) against {against}: {share:.4%} of pixels off by more than "
          f"{OFF_LEVELS} levels")
    if against == "llvmpipe":
        print(f"page ({args.engine}) against softpipe: {off_share(page, softpipe):.4%} of pixels "
              f"off by more than {OFF_LEVELS} levels")
    print(f"ratio: {ratio:.2f} (at most {LIMIT[against]:g} passes against {against}), frame "
          f"{args.frames}, seeds from time() = {EPOCH}")
    if ratio > LIMIT[against]:
        saved = [harness.save_picture(img, f"picture-test-{name}")
                 for name, img in (("page", page), ("llvmpipe", llvmpipe),
                                   ("softpipe", softpipe))]
        print(f"FAILED: the page differs from {against} by more than {LIMIT[against]:g} times "
              "the renderers' share; " + "; ".join(saved))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
