"""Hostile input for the real program under a private Xvfb.

    hostile_test.py --program PATH --probe LIBRARY --key-table TOOL [--keys N] [--seed S]

Sends N random key presses drawn from every byte value but the quit key,
mixed with
mouse clicks and drags (buttons 1 to 7, inside and outside the window) and
window resizes down to 1x1 and to the smallest height the server allows. All
along, the program must stay alive and keep answering: every key sent must
reach its keyboard callback, in order, and at each checkpoint the picture
must still change while the animation runs. At the end the window goes back
to 640x480 in the perspective view at zoom 1, the picture must show the box
and the axes, and the quit key must end the program with status 255 and
nothing unexpected on stderr.

Which key does what comes from the program's key table (TOOL prints it);
the test keeps a model of the pause and the zoom from the keys it sent, and
stops at once on a key whose action it does not know.

The key logger (tests/tools/shims/key_logger.cpp) is preloaded to log the keys
that reach the keyboard callback; it changes nothing the program does.

How bytes become key presses: harness/keys.py. Keysyms that the server's
keyboard map lacks are given spare keycodes before the first key.
"""

import argparse
import os
import random
import sys
import tempfile
import time

import harness
from harness import STEP_TIMEOUT, Failure
from harness import scene as pictures  # the camera model and the picture checks
from harness.keys import key_ways, keysyms_used, program_keys

# Zoom-in steps at which the last check looks for the axes.
AXES_ZOOM_STEPS = 8
# The actions whose effect on the view this test models (paused(),
# zoom_steps(), the way back); the others leave it as it is.
MODELLED = {"pause_or_resume", "zoom_in", "zoom_out", "orthographic", "perspective", "quit"}
STATELESS = {"draw_frame"}


# --------------------------------------------------------------------------

class Run:
    def __init__(self, args):
        self.args = args
        table = program_keys(args.key_table)
        unknown = [k.name for k in table if k.action not in MODELLED | STATELESS]
        if unknown:
            raise Failure(f"keys {unknown}: their actions are not modelled here; say in "
                          f"MODELLED or STATELESS what each does to the view")
        self.byte = {k.action: k.byte for k in table}
        self.name = {k.action: k.name for k in table}
        self.rng = random.Random(args.seed)
        self.sent = bytearray()  # every byte sent, in order
        self.random_keys = 0  # of those, the random ones
        self.clicks = self.drags = self.resizes = self.checkpoints = 0
        self.sizes = set()
        self.forced_sizes = []  # the smallest sizes, each tried at least once
        self.key_log = tempfile.NamedTemporaryFile(prefix="flakefall-keys-", delete=False).name
        env = {"LD_PRELOAD": os.path.abspath(args.probe), "FLAKEFALL_KEY_LOG": self.key_log}
        self.s = harness.Session(os.path.abspath(args.program), env=env, window_timeout=60)

    def close(self):
        self.s.close()
        os.unlink(self.key_log)

    # --- what the program has been given -------------------------------------

    def delivered(self):
        with open(self.key_log, "rb") as f:
            return f.read()

    def count(self, action):
        return self.sent.count(self.byte[action])

    def keys(self, action, n=1):
        return bytes([self.byte[action]]) * n

    def paused(self):
        return self.count("pause_or_resume") % 2 == 1

    def zoom_steps(self):
        """Zoom-out steps minus zoom-in steps so far."""
        return self.count("zoom_out") - self.count("zoom_in")

    def size(self):
        return self.s.geometry()[2:]

    def save(self, img, name):
        return harness.save_picture(img, f"hostile-{name}")

    # --- actions ----------------------------------------------------------------

    def send(self, data):
        keys = [self.rng.choice(key_ways(b)) for b in data]
        self.s.key(*keys, delay_ms=1)
        self.sent += bytes(data)

    def caught_up(self):
        """Waits until the keyboard callback has had every key sent, and
        checks that it got exactly those."""
        def done():
            if not self.s.alive():
                raise Failure(f"the program ended ({self.s.returncode}) after "
                              f"{len(self.delivered())} keys; stderr:\n{self.s.stderr_text()}")
            return len(self.delivered()) >= len(self.sent)

        try:
            harness.wait_until(done, STEP_TIMEOUT, what="the keys to reach the program")
        except harness.HarnessTimeout:
            raise Failure(f"the program stopped taking keys: {len(self.delivered())} of "
                          f"{len(self.sent)} arrived") from None
        got = self.delivered()
        if got != bytes(self.sent):
            first = next((i for i, (a, b) in enumerate(zip(got, self.sent)) if a != b),
                         min(len(got), len(self.sent)))
            raise Failure(f"key {first}: sent {self.sent[first:first + 8].hex(' ')}, "
                          f"the program got {got[first:first + 8].hex(' ')}")

    def random_point(self):
        w, h = self.size()
        # Mostly inside, sometimes just past the right or bottom edge (xdotool
        # would read a negative coordinate as an option).
        return (self.rng.randint(0, w + 20), self.rng.randint(0, h + 20))

    def click(self):
        x, y = self.random_point()
        self.s.click(x, y, self.rng.randint(1, 7))
        self.clicks += 1

    def drag(self):
        (x0, y0), (x1, y1) = self.random_point(), self.random_point()
        self.s.drag(x0, y0, x1, y1, self.rng.randint(1, 3), steps=self.rng.randint(1, 12))
        self.drags += 1

    def resize(self, w=None, h=None):
        if w is None and self.forced_sizes:
            w, h = self.forced_sizes.pop()
        elif w is None:
            w, h = self.rng.choice([
                (1, 1), (self.rng.randint(1, 1600), self.min_height),
                (1, self.rng.randint(1, 1200)), (self.rng.randint(1, 1600), 0),
                (self.rng.randint(1, 1600), self.rng.randint(1, 1200))])
        self.s.resize(w, h)
        self.resizes += 1
        self.sizes.add((w, h))

    # --- checks -------------------------------------------------------------------

    def checkpoint(self):
        """The program is alive, has taken every key, and, once running in a
        window large enough to show something, draws new pictures."""
        self.checkpoints += 1
        self.caught_up()
        if min(self.size()) < 48:
            w, h = self.rng.randint(64, 800), self.rng.randint(48, 600)
            self.s.resize(w, h)
            self.s.wait_for_size(w, h, STEP_TIMEOUT)
        # A field of view of 180 degrees or more may show nothing that moves.
        steps = self.zoom_steps()
        if abs(steps) > 4:
            self.send(self.keys("zoom_in", steps - 4) if steps > 0
                      else self.keys("zoom_out", -4 - steps))
        if self.paused():
            self.send(self.keys("pause_or_resume"))
        self.caught_up()
        before = self.s.screenshot()
        try:
            self.s.wait_for_change(before, STEP_TIMEOUT)
        except harness.HarnessTimeout:
            raise Failure(f"checkpoint {self.checkpoints}: the running picture stopped "
                          f"changing; {self.save(before, 'still')}") from None

    def smallest_height(self):
        """Asks for a height of 0, then 1; returns the smallest height the
        server gave the window."""
        for h in (0, 1):
            self.s.resize(320, h)
            try:
                harness.wait_until(lambda: self.size() == (320, h), 2,
                                    what=f"the window to become 320x{h}")
                return h
            except harness.HarnessTimeout:
                continue
        raise Failure(f"the window never became 320 pixels wide and 0 or 1 high: {self.size()}")

    def shows_box(self, img):
        if (img.width, img.height) != (640, 480):
            return False, f"picture {img.width}x{img.height}"
        expected = pictures.expected_top_face(1.0, 640, 480)
        box, box_detail = pictures.rectangle_matches(img, expected, 12)
        return box, f"top face: {box_detail}"

    def shows_axes(self, img, zoom):
        # The x axis is a red stroke right of the centre and the y axis a blue
        # one below it; the z axis points at the eye.
        cx, cy = pictures.perspective_px((0, 0, 0), zoom, 640, 480)
        xt = pictures.perspective_px((1, 0, 0), zoom, 640, 480)
        yt = pictures.perspective_px((0, 1, 0), zoom, 640, 480)

        def around(a, b):
            return (int(min(a[0], b[0])) - 3, int(min(a[1], b[1])) - 3,
                    int(max(a[0], b[0])) + 4, int(max(a[1], b[1])) + 4)

        red = img.count(pictures.is_red, around((cx, cy), xt))
        blue = img.count(pictures.is_blue, around((cx, cy), yt))
        return red >= 4 and blue >= 4, f"{red} red and {blue} blue axis pixels"

    def expect_picture(self, check, what):
        try:
            harness.wait_for_picture(self.s.screenshot, check, STEP_TIMEOUT, what)
        except harness.PictureTimeout as exc:
            raise Failure(f"the picture lacks {what}: {exc.detail}; "
                          f"{self.save(exc.picture, 'last')}") from None

    # --- the run --------------------------------------------------------------------

    def run(self):
        a = self.args
        print(f"hostile: seed {a.seed}, {a.keys} keys", flush=True)
        started = time.monotonic()
        self.s.focus()
        self.s.wait_for_change(self.s.screenshot(), STEP_TIMEOUT)

        mapped = self.s.xserver.x.map_missing_keysyms(keysyms_used())
        self.min_height = self.smallest_height()
        self.forced_sizes = [(1, 1), (self.rng.randint(2, 1600), self.min_height)]
        print(f"hostile: {mapped} keysyms given spare keycodes; the smallest window height "
              f"the server allows is {self.min_height}", flush=True)

        # Every byte once, in random order, then random bytes.
        pool = [b for b in range(256) if b != self.byte["quit"]]
        plan = self.rng.sample(pool, len(pool))
        plan += [self.rng.choice(pool) for _ in range(max(0, a.keys - len(plan)))]
        plan = plan[:a.keys]

        next_check = a.check_every
        i = 0
        while i < len(plan):
            n = min(self.rng.randint(1, 24), len(plan) - i)
            self.send(plan[i:i + n])
            self.random_keys += n
            i += n
            roll = self.rng.random()
            if roll < 0.2:
                self.click()
            elif roll < 0.3:
                self.drag()
            elif roll < 0.42:
                self.resize()
            if i >= next_check or i == len(plan):
                self.checkpoint()
                next_check += a.check_every
        before_way_back = len(self.sent)

        # Back to the start: 640x480, perspective, zoom 1, running.
        self.resize(640, 480)
        self.s.wait_for_size(640, 480, STEP_TIMEOUT)
        steps = self.zoom_steps()
        self.send(self.keys("perspective") + (self.keys("zoom_in", steps) if steps > 0
                                               else self.keys("zoom_out", -steps)))
        if self.paused():
            self.send(self.keys("pause_or_resume"))
        self.caught_up()
        if self.zoom_steps() != 0 or self.paused():
            raise Failure("the way back did not undo the zoom or the pause")

        # At zoom 1 the axes span a few pixels at the centre of the view, where
        # every flake in the box is drawn over them, and can stay hidden for
        # seconds; zoomed in they are long strokes. Then back to zoom 1 for the
        # last picture.
        self.send(self.keys("zoom_in", AXES_ZOOM_STEPS))
        self.caught_up()
        self.expect_picture(lambda img: self.shows_axes(img, 0.8 ** AXES_ZOOM_STEPS),
                              "the axes")
        self.send(self.keys("zoom_out", AXES_ZOOM_STEPS))
        self.caught_up()
        if self.zoom_steps() != 0:
            raise Failure("the zoom did not come back to 1")
        self.expect_picture(self.shows_box, "the box")

        self.s.key(*key_ways(self.byte["quit"])[:1])
        status = self.s.wait_exit(STEP_TIMEOUT)
        if status != 255:
            raise Failure(f"exit status {status}, expected 255")
        noise = [line for line in self.s.stderr_text().splitlines()
                 if line.strip() and not line.startswith(("MESA", "libGL", "glx:"))]
        if noise:
            raise Failure("unexpected output on stderr:\n" + "\n".join(noise[:20]))

        got = self.delivered()
        if got[:-1] != bytes(self.sent) or got[-1:] != self.keys("quit"):
            raise Failure("the keys the program got differ from those sent")
        way_back = len(self.sent) - before_way_back
        print(f"hostile: {self.random_keys} random keys, {before_way_back - self.random_keys} "
              f"at checkpoints, {way_back} on the way back: all {len(self.sent)} delivered in "
              f"order, then {self.name['quit']}; {len(set(self.sent))} distinct byte values",
              flush=True)
        counts = ", ".join(f"{self.count(action)} {name} ({action})"
                           for action, name in self.name.items() if action != "quit")
        print(f"hostile: of all keys, {counts}", flush=True)
        print(f"hostile: {self.clicks} clicks, {self.drags} drags, {self.resizes} resizes "
              f"({len(self.sizes)} sizes, 1x1 {'included' if (1, 1) in self.sizes else 'not hit'})"
              f", {self.checkpoints} checkpoints", flush=True)
        print(f"hostile: passed in {time.monotonic() - started:.0f} s; exit status 255, "
              f"stderr clean", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True, help="the key-logging preload library")
    parser.add_argument("--key-table", required=True,
                        help="the program that prints the key table (flakefall_key_table)")
    parser.add_argument("--keys", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--check-every", type=int, default=250,
                        help="keys between checks that the program still draws")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(2 ** 32)
    run = None
    try:
        run = Run(args)
        run.run()
    except harness.ToolMissing as exc:
        harness.skip(str(exc))
    except (Failure, harness.HarnessTimeout, harness.HarnessError) as exc:
        print(f"hostile: FAILED (seed {args.seed}): {exc}", flush=True)
        if run and not run.s.alive():
            print(f"hostile: the program had ended with status {run.s.returncode} after "
                  f"{len(run.delivered())} keys; its stderr:\n{run.s.stderr_text()}", flush=True)
        return 1
    finally:
        if run:
            run.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
