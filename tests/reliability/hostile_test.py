"""Hostile input for the real program under a private Xvfb.

    hostile_test.py --program PATH --probe LIBRARY [--keys N] [--seed S]

Sends N random key presses drawn from every byte value but "q", mixed with
mouse clicks and drags (buttons 1 to 7, inside and outside the window) and
window resizes down to 1x1 and to the smallest height the server allows. All
along, the program must stay alive and keep answering: every key sent must
reach its keyboard callback, in order, and at each checkpoint the picture
must still change while the animation runs. At the end the window goes back
to 640x480 in the perspective view at zoom 1, the picture must show the box
and the axes, and "q" must end the program with status 255 and nothing
unexpected on stderr.

The key logger (tests/shims/key_logger.cpp) is preloaded to log the keys
that reach the keyboard callback; it changes nothing the program does.

How bytes become key presses: the program never sets a locale, so Xlib hands
it each key as a Latin-1 byte. Printable bytes and 0xa0..0xff are sent as the
keysyms of those characters; control bytes as a keyboard makes them (Control
with a letter or symbol, BackSpace, Tab, Return, Escape, Delete and the like);
0x80..0x9f have no keysym at all and are sent as the unassigned keysym values
0x80..0x9f, which Xlib translates to the same byte like any other keysym
below 0x100. Keysyms that the server's keyboard map lacks are given spare
keycodes before the first key, so that no key depends on a remapping done
while the program is busy.
"""

import argparse
import ctypes
import os
import random
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "window"))
import xharness  # noqa: E402
import scene as pictures  # noqa: E402  the camera model and the picture checks

# Zoom-in steps at which the last check looks for the axes.
AXES_ZOOM_STEPS = 8
QUIT = ord("q")
STEP_TIMEOUT = 30  # seconds for one condition on a slow, loaded machine


class Failure(Exception):
    pass


# --------------------------------------------------------------------------
# Bytes as key presses.

def key_ways(byte):
    """The keysym sequences (xdotool syntax) that make the keyboard callback
    receive byte."""
    ways = []
    if byte == 0:
        ways = ["ctrl+space", "ctrl+at", "ctrl+2"]
    elif byte < 0x20:
        # Control keeps the low five bits of the keysyms from "@" to "~".
        ways = ["ctrl+" + chr(0x60 + byte)] if byte <= 26 else []
        ways += {8: ["BackSpace"], 9: ["Tab"], 10: ["Linefeed"], 11: ["Clear"],
                 13: ["Return", "KP_Enter"], 27: ["Escape", "ctrl+bracketleft", "ctrl+3"],
                 28: ["ctrl+backslash", "ctrl+4"], 29: ["ctrl+bracketright", "ctrl+5"],
                 30: ["ctrl+asciicircum", "ctrl+6"],
                 31: ["ctrl+underscore", "ctrl+slash", "ctrl+7"]}.get(byte, [])
    elif byte == 0x20:
        ways = ["space", "KP_Space"]
    elif byte == 0x7f:
        ways = ["Delete", "ctrl+8"]
    else:
        ways = [f"0x{byte:02x}"]
    return ways


NAMED_KEYSYMS = {"space": 0x20, "at": 0x40, "bracketleft": 0x5b, "backslash": 0x5c,
                 "bracketright": 0x5d, "asciicircum": 0x5e, "underscore": 0x5f,
                 "slash": 0x2f, "BackSpace": 0xff08, "Tab": 0xff09, "Linefeed": 0xff0a,
                 "Clear": 0xff0b, "Return": 0xff0d, "KP_Enter": 0xff8d, "Escape": 0xff1b,
                 "KP_Space": 0xff80, "Delete": 0xffff}


def keysym_value(name):
    if name.startswith("0x"):
        return int(name, 16)
    if len(name) == 1:
        return ord(name)
    return NAMED_KEYSYMS[name]


def keysyms_used():
    found = set()
    for byte in range(256):
        for way in key_ways(byte):
            found.add(keysym_value(way.split("+")[-1]))
    return found


# --------------------------------------------------------------------------
# A thin addition to the harness: give keysyms keycodes of their own.

class _ModifierKeymap(ctypes.Structure):
    _fields_ = [("max_keypermod", ctypes.c_int), ("modifiermap", ctypes.POINTER(ctypes.c_ubyte))]


def map_missing_keysyms(xconn, wanted):
    """Puts every keysym of wanted that the core keyboard map lacks on a
    keycode of its own, taking keycodes that are no modifier and carry none
    of the wanted keysyms; keycodes without any keysym are left for tools
    that need a spare one. Returns how many keysyms were mapped."""
    lib, dpy = xconn.lib, xconn.dpy
    lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
    lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    lib.XGetModifierMapping.restype = ctypes.POINTER(_ModifierKeymap)
    lib.XGetModifierMapping.argtypes = [ctypes.c_void_p]
    lib.XFreeModifiermap.argtypes = [ctypes.POINTER(_ModifierKeymap)]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]

    lo, hi = ctypes.c_int(), ctypes.c_int()
    lib.XDisplayKeycodes(dpy, ctypes.byref(lo), ctypes.byref(hi))
    per = ctypes.c_int()
    table = lib.XGetKeyboardMapping(dpy, lo.value, hi.value - lo.value + 1, ctypes.byref(per))
    codes = {lo.value + k: [table[k * per.value + j] for j in range(per.value)]
             for k in range(hi.value - lo.value + 1)}
    lib.XFree(table)
    mods = lib.XGetModifierMapping(dpy)
    modifiers = {mods.contents.modifiermap[i] for i in range(8 * mods.contents.max_keypermod)}
    lib.XFreeModifiermap(mods)

    present = {s for syms in codes.values() for s in syms}
    missing = sorted(set(wanted) - present)
    spare = [c for c, syms in sorted(codes.items(), reverse=True)
             if c not in modifiers and any(syms) and not set(syms) & set(wanted)]
    if len(spare) < len(missing):
        raise Failure(f"only {len(spare)} spare keycodes for {len(missing)} keysyms")
    for code, keysym in zip(spare, missing):
        one = (ctypes.c_ulong * 1)(keysym)
        lib.XChangeKeyboardMapping(dpy, code, 1, one, 1)
    errors = xconn.sync()
    if errors:
        raise Failure(f"changing the keyboard map failed: X errors {errors}")
    return len(missing)


# --------------------------------------------------------------------------

class Run:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.sent = bytearray()  # every byte sent, in order
        self.random_keys = 0  # of those, the random ones
        self.clicks = self.drags = self.resizes = self.checkpoints = 0
        self.sizes = set()
        self.forced_sizes = []  # the smallest sizes, each tried at least once
        self.key_log = tempfile.NamedTemporaryFile(prefix="flakefall-keys-", delete=False).name
        env = {"LD_PRELOAD": os.path.abspath(args.probe), "FLAKEFALL_KEY_LOG": self.key_log}
        self.s = xharness.Session(os.path.abspath(args.program), env=env, window_timeout=60)

    def close(self):
        self.s.close()
        os.unlink(self.key_log)

    # --- what the program has been given -------------------------------------

    def delivered(self):
        with open(self.key_log, "rb") as f:
            return f.read()

    def count(self, char):
        return self.sent.count(ord(char))

    def paused(self):
        return self.count("a") % 2 == 1

    def zoom_steps(self):
        """Zoom-out steps minus zoom-in steps so far."""
        return self.count("Z") - self.count("z")

    def size(self):
        return self.s.geometry()[2:]

    def save(self, img, name):
        return xharness.save_picture(img, f"hostile-{name}")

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
            xharness.wait_until(done, STEP_TIMEOUT, what="the keys to reach the program")
        except xharness.HarnessTimeout:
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
            self.send(b"z" * (steps - 4) if steps > 0 else b"Z" * (-4 - steps))
        if self.paused():
            self.send(b"a")
        self.caught_up()
        before = self.s.screenshot()
        try:
            self.s.wait_for_change(before, STEP_TIMEOUT)
        except xharness.HarnessTimeout:
            raise Failure(f"checkpoint {self.checkpoints}: the running picture stopped "
                          f"changing; {self.save(before, 'still')}") from None

    def smallest_height(self):
        """Asks for a height of 0, then 1; returns the smallest height the
        server gave the window."""
        for h in (0, 1):
            self.s.resize(320, h)
            try:
                xharness.wait_until(lambda: self.size() == (320, h), 2,
                                    what=f"the window to become 320x{h}")
                return h
            except xharness.HarnessTimeout:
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

    def wait_for_picture(self, check, what):
        last = {}

        def shows():
            img = self.s.screenshot()
            ok, detail = check(img)
            last.update(img=img, detail=detail)
            return ok

        try:
            xharness.wait_until(shows, STEP_TIMEOUT, what=what)
        except xharness.HarnessTimeout:
            raise Failure(f"the picture lacks {what}: {last['detail']}; "
                          f"{self.save(last['img'], 'last')}") from None

    # --- the run --------------------------------------------------------------------

    def run(self):
        a = self.args
        print(f"hostile: seed {a.seed}, {a.keys} keys", flush=True)
        started = time.monotonic()
        self.s.focus()
        self.s.wait_for_change(self.s.screenshot(), STEP_TIMEOUT)

        mapped = map_missing_keysyms(self.s.xserver.x, keysyms_used())
        self.min_height = self.smallest_height()
        self.forced_sizes = [(1, 1), (self.rng.randint(2, 1600), self.min_height)]
        print(f"hostile: {mapped} keysyms given spare keycodes; the smallest window height "
              f"the server allows is {self.min_height}", flush=True)

        # Every byte once, in random order, then random bytes.
        pool = [b for b in range(256) if b != QUIT]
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
        self.send(b"3" + (b"z" * steps if steps > 0 else b"Z" * -steps))
        if self.paused():
            self.send(b"a")
        self.caught_up()
        if self.zoom_steps() != 0 or self.paused():
            raise Failure("the way back did not undo the zoom or the pause")

        # At zoom 1 the axes span a few pixels at the centre of the view, where
        # every flake in the box is drawn over them, and can stay hidden for
        # seconds; zoomed in they are long strokes. Then back to zoom 1 for the
        # last picture.
        self.send(b"z" * AXES_ZOOM_STEPS)
        self.caught_up()
        self.wait_for_picture(lambda img: self.shows_axes(img, 0.8 ** AXES_ZOOM_STEPS),
                              "the axes")
        self.send(b"Z" * AXES_ZOOM_STEPS)
        self.caught_up()
        if self.zoom_steps() != 0:
            raise Failure("the zoom did not come back to 1")
        self.wait_for_picture(self.shows_box, "the box")

        self.s.key("q")
        status = self.s.wait_exit(STEP_TIMEOUT)
        if status != 255:
            raise Failure(f"exit status {status}, expected 255")
        noise = [line for line in self.s.stderr_text().splitlines()
                 if line.strip() and not line.startswith(("MESA", "libGL", "glx:"))]
        if noise:
            raise Failure("unexpected output on stderr:\n" + "\n".join(noise[:20]))

        got = self.delivered()
        if got[:-1] != bytes(self.sent) or got[-1:] != b"q":
            raise Failure("the keys the program got differ from those sent")
        way_back = len(self.sent) - before_way_back
        print(f"hostile: {self.random_keys} random keys, {before_way_back - self.random_keys} "
              f"at checkpoints, {way_back} on the way back: all {len(self.sent)} delivered in "
              f"order, then q; {len(set(self.sent))} distinct byte values", flush=True)
        print(f"hostile: of all keys, {self.count('a')} a (pause/resume), {self.count(' ')} "
              f"space (one frame), {self.count('z')} z, {self.count('Z')} Z, "
              f"{self.count('2')} 2, {self.count('3')} 3", flush=True)
        print(f"hostile: {self.clicks} clicks, {self.drags} drags, {self.resizes} resizes "
              f"({len(self.sizes)} sizes, 1x1 {'included' if (1, 1) in self.sizes else 'not hit'})"
              f", {self.checkpoints} checkpoints", flush=True)
        print(f"hostile: passed in {time.monotonic() - started:.0f} s; exit status 255, "
              f"stderr clean", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True, help="the key-logging preload library")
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
    except (Failure, xharness.HarnessTimeout, xharness.HarnessError) as exc:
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
