"""The real flakefall window under a private X server, for tests.

The X tools come from Debian (xvfb, xdotool, x11-apps for xwd). libX11,
which GLUT needs anyway, is reached through ctypes for what the tools cannot
do: setting the input focus, sending the window manager's close request and
giving keysyms keycodes.

    with harness.Session(program, frame_state=shim) as s:  # Xvfb + program + window
        s.focus()
        s.key("a")                                 # pause
        shot = s.settled()                         # Image, RGB, of frame shot.frame
        s.key("q")
        assert s.wait_exit() == 255

Waits go by the program's own state: with the frame-state shim
(tests/tools/shims/frame_state.cpp) preloaded, frames() counts the frames
drawn, sync() returns once the program has handled every event sent so far,
and settled() once nothing can be drawn before an event comes.

Timeouts are in seconds; every wait raises HarnessTimeout with a readable
message when its condition never holds. Set FLAKEFALL_TEST_DISPLAY=:N to use
an existing X server instead of a private one (for watching a test by eye;
tests sharing one server must then run one at a time).

Closing without a window manager: nothing reparents or decorates the window,
so "closing" means what a window manager does when the close button is
pressed: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent to the
window. GLUT answers it by ending the program. App.kill_client() does what a
window manager does to a client that does not answer: XKillClient.
"""

import collections
import contextlib
import ctypes
import ctypes.util
import os
import select
import signal
import subprocess
import tempfile
import time

from . import pictures
from .pictures import Image
from .processes import die_with_parent, require
from .scene import TITLE
from .waits import STEP_TIMEOUT, HarnessError, HarnessTimeout, wait_until


# --------------------------------------------------------------------------
# A small libX11 binding through ctypes.

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class _XErrorEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("resourceid", ctypes.c_ulong),
        ("serial", ctypes.c_ulong),
        ("error_code", ctypes.c_ubyte),
        ("request_code", ctypes.c_ubyte),
        ("minor_code", ctypes.c_ubyte),
    ]


class _ModifierKeymap(ctypes.Structure):
    _fields_ = [("max_keypermod", ctypes.c_int), ("modifiermap", ctypes.POINTER(ctypes.c_ubyte))]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(_XErrorEvent))
_x_errors = []


@_ERROR_HANDLER
def _record_x_error(display, event):
    # Xlib's default handler ends the process; a window that has just gone
    # away must only fail the operation.
    e = event.contents
    _x_errors.append((e.error_code, e.request_code))
    return 0


_libx11 = None
_libxtst = None


def _load(name):
    """libname.so.6 (X11, Xtst), through ctypes."""
    try:
        return ctypes.CDLL(ctypes.util.find_library(name) or f"lib{name}.so.6")
    except OSError as exc:
        raise HarnessError(f"cannot load lib{name}: {exc}") from exc


def _xtst():
    # XTEST's library, which xdotool needs too.
    global _libxtst
    if _libxtst is None:
        lib = _load("Xtst")
        lib.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_ulong]
        _libxtst = lib
    return _libxtst


def _x11():
    global _libx11
    if _libx11 is None:
        lib = _load("X11")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                   ctypes.c_long, ctypes.POINTER(_XEvent)]
        lib.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_ulong]
        lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XKillClient.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint,
                                      ctypes.c_uint]
        lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_int)]
        lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_int)]
        lib.XGetModifierMapping.restype = ctypes.POINTER(_ModifierKeymap)
        lib.XGetModifierMapping.argtypes = [ctypes.c_void_p]
        lib.XFreeModifiermap.argtypes = [ctypes.POINTER(_ModifierKeymap)]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
        lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        lib.XStringToKeysym.restype = ctypes.c_ulong
        lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
        lib.XKeysymToKeycode.restype = ctypes.c_ubyte
        lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        lib.XSetErrorHandler(_record_x_error)
        _libx11 = lib
    return _libx11


class _XConnection:
    """One Xlib connection to the test's display, for focus, close and the
    keyboard map."""

    def __init__(self, display):
        self.lib = _x11()
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise HarnessError(f"cannot open display {display}")

    def close(self):
        if self.dpy:
            self.lib.XCloseDisplay(self.dpy)
            self.dpy = None

    def sync(self):
        """Waits for the server to handle every request sent so far; returns
        the X errors they caused."""
        del _x_errors[:]
        self.lib.XSync(self.dpy, 0)
        errors = list(_x_errors)
        del _x_errors[:]
        return errors

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name.encode(), 0)

    def focused_window(self):
        w, revert = ctypes.c_ulong(), ctypes.c_int()
        self.lib.XGetInputFocus(self.dpy, ctypes.byref(w), ctypes.byref(revert))
        return w.value

    def set_focus(self, window):
        self.lib.XRaiseWindow(self.dpy, window)
        self.lib.XSetInputFocus(self.dpy, window, 2, 0)  # RevertToParent, CurrentTime
        return self.sync()

    def send_client_message(self, window, message_type, data0, data1):
        """Sends a client message to the client that made window; returns
        the X errors."""
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom(message_type)
        event.xclient.format = 32
        event.xclient.data[0] = data0
        event.xclient.data[1] = data1
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        return self.sync()

    def send_delete_window(self, window):
        return self.send_client_message(window, "WM_PROTOCOLS", self.atom("WM_DELETE_WINDOW"),
                                        0)  # CurrentTime

    def cardinals(self, window, name):
        """The window's property name as a tuple of numbers (format 32), or
        None where it has none."""
        kind, form = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        status = self.lib.XGetWindowProperty(
            self.dpy, window, self.atom(name), 0, 64, 0, 0,  # AnyPropertyType
            ctypes.byref(kind), ctypes.byref(form), ctypes.byref(count), ctypes.byref(after),
            ctypes.byref(data))
        try:
            if status != 0 or kind.value == 0 or form.value != 32:
                return None
            return tuple(data[i] for i in range(count.value))
        finally:
            if data:
                self.lib.XFree(data)

    def queue_resize(self, window, width, height):
        """Asks for a new size in the next request sent, not at once."""
        self.lib.XResizeWindow(self.dpy, window, width, height)

    def queue_key(self, keysym):
        """Presses and releases the key named keysym (through XTEST, to the
        focused window) in the next request sent, not at once."""
        code = self.lib.XKeysymToKeycode(self.dpy, self.lib.XStringToKeysym(keysym.encode()))
        if not code:
            raise HarnessError(f"no keycode for {keysym}")
        for press in (1, 0):
            _xtst().XTestFakeKeyEvent(self.dpy, code, press, 0)  # CurrentTime

    def kill_client(self, window):
        self.lib.XKillClient(self.dpy, window)
        return self.sync()

    def map_missing_keysyms(self, wanted):
        """Puts every keysym of wanted that the core keyboard map lacks on a
        keycode of its own, taking keycodes that are no modifier and carry none
        of the wanted keysyms; keycodes without any keysym are left for tools
        that need a spare one. Returns how many keysyms were mapped."""
        lib, dpy = self.lib, self.dpy
        lo, hi = ctypes.c_int(), ctypes.c_int()
        lib.XDisplayKeycodes(dpy, ctypes.byref(lo), ctypes.byref(hi))
        per = ctypes.c_int()
        table = lib.XGetKeyboardMapping(dpy, lo.value, hi.value - lo.value + 1,
                                        ctypes.byref(per))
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
            raise HarnessError(f"only {len(spare)} spare keycodes for {len(missing)} keysyms")
        for code, keysym in zip(spare, missing):
            one = (ctypes.c_ulong * 1)(keysym)
            lib.XChangeKeyboardMapping(dpy, code, 1, one, 1)
        errors = self.sync()
        if errors:
            raise HarnessError(f"changing the keyboard map failed: X errors {errors}")
        return len(missing)


# --------------------------------------------------------------------------
# The X server.

class XServer:
    """A private Xvfb on a free display, or the one named by
    FLAKEFALL_TEST_DISPLAY."""

    def __init__(self, width=1280, height=1024, depth=24, timeout=STEP_TIMEOUT):
        self.proc = None
        self._log = None
        existing = os.environ.get("FLAKEFALL_TEST_DISPLAY")
        if existing:
            self.display = existing
        else:
            self.display = self._start(width, height, depth, timeout)
        self.env = dict(os.environ, DISPLAY=self.display)
        # Software rendering: there is no GPU on a test machine, and it keeps
        # pictures the same from run to run.
        self.env.setdefault("LIBGL_ALWAYS_SOFTWARE", "1")
        self.x = _XConnection(self.display)

    def _start(self, width, height, depth, timeout):
        xvfb = require("Xvfb")
        self._log = tempfile.TemporaryFile()
        r, w = os.pipe()
        try:
            self.proc = subprocess.Popen(
                [xvfb, "-displayfd", str(w), "-screen", "0", f"{width}x{height}x{depth}",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=self._log,
                stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=die_with_parent)
            os.close(w)
            w = None
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([r], [], [], left)[0]:
                    raise HarnessTimeout(f"Xvfb did not report its display in {timeout} s"
                                         + self._log_tail())
                chunk = os.read(r, 16)
                if not chunk:
                    raise HarnessError("Xvfb ended before reporting its display"
                                       + self._log_tail())
                number += chunk
            return ":" + number.decode().strip()
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(r)
            if w is not None:
                os.close(w)

    def _log_tail(self):
        if not self._log:
            return ""
        self._log.seek(0)
        return "\nXvfb said:\n" + self._log.read().decode(errors="replace")[-2000:]

    def stop(self):
        if getattr(self, "x", None):
            self.x.close()
            self.x = None
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None
        if self._log:
            self._log.close()
            self._log = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# --------------------------------------------------------------------------
# The program and its window.

FrameState = collections.namedtuple("FrameState", "frames sync quiet")
FrameState.__doc__ = """What the frame-state shim (tests/tools/shims/frame_state.cpp) last
said: the frames completed, the last sync message handled, and whether
nothing can be drawn until an event comes (quiet)."""


def preloading(env, shim):
    """env with shim preloaded in front of whatever it preloads already. ASan
    wants its runtime first in the library list; a shim that only watches
    may come before it."""
    env = dict(env)
    env["LD_PRELOAD"] = " ".join(filter(None, [shim, env.get("LD_PRELOAD")]))
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                 "verify_asan_link_order=0"]))
    return env


class App:
    """The program under test, started on an XServer. With frame_state, the
    path of the frame-state shim, which it preloads, it counts the frames and
    says when nothing more can be drawn before an event comes."""

    def __init__(self, xserver, argv, env=None, title=TITLE, frame_state=None):
        self.xserver, self.title_text, self.window = xserver, title, None
        self.counts_frames, self._syncs = bool(frame_state), 0
        self._xdotool = require("xdotool")
        self._xwd = require("xwd")
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.env = dict(env if env is not None else xserver.env)
        self.env["DISPLAY"] = xserver.display
        if frame_state:
            self.env = preloading(self.env, frame_state)
        self.proc = subprocess.Popen(
            list(argv), env=self.env, stdin=subprocess.DEVNULL, stdout=self._out,
            stderr=self._err, start_new_session=True, preexec_fn=die_with_parent)
        self.pid = self.proc.pid

    # --- process ---------------------------------------------------------

    def alive(self):
        return self.proc.poll() is None

    @property
    def returncode(self):
        return self.proc.poll()

    def wait_exit(self, timeout=STEP_TIMEOUT):
        """Waits for the program to end; returns its exit status (negative
        for a signal)."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessTimeout(f"the program did not end within {timeout:g} s") from None

    def _read(self, f):
        f.flush()
        f.seek(0)
        return f.read().decode(errors="replace")

    def stderr_text(self):
        return self._read(self._err)

    def stdout_text(self):
        return self._read(self._out)

    def kill(self):
        """Ends the program and anything it started (its whole session)."""
        if self.proc.poll() is None:
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def close(self):
        self.kill()
        self._out.close()
        self._err.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # --- tools -------------------------------------------------------------

    def _run(self, argv, timeout=STEP_TIMEOUT, check=True):
        try:
            res = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessTimeout(f"{argv[0]} {' '.join(argv[1:3])}... did not finish in"
                                 f" {timeout} s") from None
        if check and res.returncode != 0:
            raise HarnessError(f"{' '.join(argv)} failed ({res.returncode}): "
                               f"{res.stderr.decode(errors='replace').strip()}")
        return res

    def _xdo(self, *args, timeout=STEP_TIMEOUT, check=True):
        return self._run([self._xdotool, *[str(a) for a in args]], timeout, check)

    # --- the window ----------------------------------------------------------

    def find_window(self, timeout=60):
        """Waits until the program's window is mapped; returns its id."""
        pattern = "^" + "".join("\\" + c if not c.isalnum() and c != " " else c
                                for c in self.title_text) + "$"

        def found():
            if not self.alive():
                raise HarnessError(f"the program ended ({self.proc.returncode}) before its"
                                   f" window appeared; stderr:\n{self.stderr_text()}")
            res = self._xdo("search", "--onlyvisible", "--name", pattern, check=False)
            ids = res.stdout.split()
            return int(ids[0]) if ids else None

        self.window = wait_until(found, timeout, what="the program's window")
        return self.window

    def _xwininfo(self):
        res = self._run(["xwininfo", "-id", str(self.window)])
        info = {}
        for line in res.stdout.decode().splitlines():
            key, sep, value = line.strip().partition(":")
            if sep:
                info[key.strip()] = value.strip()
        return info

    def geometry(self):
        """(x, y, width, height) of the window's inside, on the root window."""
        info = self._xwininfo()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]))

    def x_property(self, name):
        """The window's property name as xprop prints its value (quoted
        strings joined by ", ", or numbers), or None where it has none."""
        res = self._run([require("xprop"), "-id", str(self.window), "-notype", name])
        _, sep, value = res.stdout.decode().strip().partition(" = ")
        return value if sep else None

    def title(self):
        res = self._xdo("getwindowname", self.window)
        return res.stdout.decode().rstrip("\n")

    def focus(self, timeout=10):
        """Gives the window the keyboard focus (there is no window manager to
        do it) and waits until the server reports it."""
        self.xserver.x.set_focus(self.window)
        wait_until(lambda: self.xserver.x.focused_window() == self.window, timeout,
                   what="the keyboard focus")

    def key(self, *keysyms, delay_ms=20):
        """Presses and releases each key (X keysym names such as "a", "Z",
        "space", "2", "ctrl+a", "eacute") through XTEST, as a keyboard does.
        The events go to the focused window: call focus() first."""
        if keysyms:
            self._xdo("key", "--clearmodifiers", "--delay", delay_ms, *keysyms)

    def move_pointer(self, x, y):
        self._xdo("mousemove", "--window", self.window, x, y)

    def click(self, x, y, button=1):
        self._xdo("mousemove", "--window", self.window, x, y, "click", button)

    def drag(self, x0, y0, x1, y1, button=1, steps=8):
        """Presses a button at (x0, y0), moves in steps to (x1, y1), releases."""
        args = ["mousemove", "--window", self.window, x0, y0, "mousedown", button]
        for i in range(1, steps + 1):
            args += ["mousemove", "--window", self.window,
                     x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps]
        args += ["mouseup", button]
        self._xdo(*args)

    def resize(self, width, height):
        """Asks the server to resize the window (the window may refuse)."""
        self._xdo("windowsize", self.window, width, height, check=False)

    def wait_for_size(self, width, height, timeout=STEP_TIMEOUT):
        wait_until(lambda: self.geometry()[2:] == (width, height), timeout,
                   what=f"the window to become {width}x{height}")

    def close_window(self):
        """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
        errors = self.xserver.x.send_delete_window(self.window)
        if errors:
            raise HarnessError(f"sending WM_DELETE_WINDOW failed: X errors {errors}")

    def kill_client(self):
        """Breaks the program's X connection, as a window manager's "kill"."""
        self.xserver.x.kill_client(self.window)

    # --- pictures ------------------------------------------------------------

    def screenshot(self):
        """The window's current contents as an Image."""
        res = self._run([self._xwd, "-silent", "-nobdrs", "-id", str(self.window)])
        return Image.from_xwd(res.stdout)

    # --- what the frame-state shim says ----------------------------------------

    def frame_state(self):
        """The shim's FrameState, or None before its first frame (or
        without the shim)."""
        if not self.counts_frames:
            return None
        values = self.xserver.x.cardinals(self.window, "_FLAKEFALL_FRAME_STATE")
        return FrameState(*values[:3]) if values and len(values) >= 3 else None

    def frames(self):
        """The frames the program has completed, each on the X server once
        counted; None without the frame-state shim."""
        state = self.frame_state()
        return state.frames if state else None

    def sync(self, timeout=STEP_TIMEOUT):
        """The FrameState once the program has handled every event sent to
        it so far (a client message sent after them has come through its
        queue) and GLUT has served what they asked for."""
        if not self.counts_frames:
            raise HarnessError("the program runs without the frame-state shim")
        self._syncs += 1
        serial = self._syncs
        errors = self.xserver.x.send_client_message(self.window, "_FLAKEFALL_SYNC", 0, serial)
        if errors:
            raise HarnessError(f"sending the sync message failed: X errors {errors}")
        return wait_until(lambda: (lambda st: st if st and st.sync >= serial else None)(
            self.frame_state()), timeout, what="the program to handle the events sent to it")

    def settled(self, timeout=STEP_TIMEOUT):
        """Waits until nothing can be drawn before an event comes; returns
        the picture, its frame the frame count on both sides of it, each
        after a sync()."""
        def still():
            state = self.sync(timeout)
            if not state.quiet:
                return None
            picture = self.screenshot()
            # Through the event loop once more: a program still drawing
            # draws in the idle call that follows.
            after = self.sync(timeout)
            if after.frames != state.frames:
                raise AssertionError(f"frame {after.frames} was drawn after the program said "
                                     f"nothing could be drawn after frame {state.frames}")
            picture.frame = state.frames
            return picture

        return wait_until(still, timeout, what="nothing to draw until an event comes")

    def wait_for_change(self, reference, timeout=STEP_TIMEOUT):
        """Waits for a picture different from reference; returns it."""
        return pictures.wait_for_change(self.screenshot, reference, timeout)


class Session:
    """An XServer, the program on it, and its window found: one context
    manager for a test. Unknown attributes are looked up on the App."""

    def __init__(self, program, extra_args=(), env=None, window_timeout=60, prefix=(),
                 frame_state=None):
        self.xserver = XServer()
        try:
            env = dict(self.xserver.env, **(env or {}))
            self.app = App(self.xserver, [*prefix, program, *extra_args], env=env,
                           frame_state=frame_state)
            try:
                self.app.find_window(window_timeout)
                if frame_state:
                    # A library that cannot be preloaded is only warned about.
                    wait_until(self.app.frame_state, window_timeout,
                               what=f"the first frame's state from {frame_state}")
            except BaseException:
                self.app.close()
                raise
        except BaseException:
            self.xserver.stop()
            raise

    def __getattr__(self, name):
        return getattr(self.app, name)

    def close(self):
        try:
            self.app.close()
        finally:
            self.xserver.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
