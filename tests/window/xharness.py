"""Drives the real flakefall window under a private X server, for tests.

Only the Python standard library is used; the X tools come from Debian
(xvfb, xdotool, x11-apps for xwd). libX11, which GLUT needs anyway, is
reached through ctypes for what the tools cannot do: setting the input focus
and sending the window manager's close request.

Typical use:

    with xharness.Session(program) as s:          # Xvfb + program + window
        s.focus()
        s.key("a")                                 # pause
        shot = s.wait_for_stable()                 # Image, RGB
        s.key("q")
        assert s.wait_exit() == 255

Main entry points (all timeouts in seconds; every wait raises
HarnessTimeout with a readable message when its condition never holds):

  XServer(width=1280, height=1024, depth=24)
      Context manager; starts Xvfb with -displayfd on a free display number.
      .display (":N"), .env (a copy of os.environ with DISPLAY set), .stop().
      Set FLAKEFALL_TEST_DISPLAY=:N to use an existing server instead (for
      watching a test by eye; tests sharing one server must then run serially).
  App(xserver, argv, env=None, title=TITLE)
      Context manager; starts argv (stdout and stderr to temporary files, in a
      new session so that it can be killed with everything it started).
      .find_window(timeout) -> window id, waiting for the titled window to be
      mapped.  .window, .pid, .alive(), .returncode, .stderr_text(),
      .stdout_text(), .wait_exit(timeout) -> exit status (negative: signal),
      .kill().  Window operations:
      .geometry() -> (x, y, width, height) on the root window,
      .title(), .focus(), .key(*keysyms, delay_ms), .key_bytes(data),
      .click(x, y, button),
      .drag(x0, y0, x1, y1, button), .move_pointer(x, y), .resize(w, h),
      .wait_for_size(w, h, timeout), .close_window(), .screenshot() -> Image,
      .wait_for_change(ref, timeout), .wait_for_stable(gap, timeout).
      Pointer coordinates are relative to the window's top-left corner.
  Session(program, extra_args=(), env=None, window_timeout=60, prefix=())
      XServer + App + find_window in one context manager; delegates the App
      methods, and .xserver / .app are there too. prefix goes before the
      program on its command line (valgrind, say); env adds variables.
      The program gets LIBGL_ALWAYS_SOFTWARE=1 unless the caller's
      environment sets it.
  Image
      .width, .height, .rgb (bytes, 3 per pixel, rows top to bottom),
      .pixel(x, y) -> (r, g, b), .diff_count(other), == (same size and
      pixels), .count(pred, box=None), .points(pred, box=None),
      .bounding_box(pred), .save_png(path), Image.from_xwd(data).
  keysym_for_byte(b)
      The key name that reaches GLUT's keyboard callback as byte b (0..255).
  wait_until(predicate, timeout, interval=0.05, what="...")
      Polls until predicate() returns a true value and returns that value.
  wait_for_picture(shoot, check, timeout, what="...")
      Takes pictures until check(picture) returns (True, detail); raises
      PictureTimeout (.picture, .detail: the last one) otherwise.
  save_picture(img, stem)
      Writes stem.png into $FLAKEFALL_TEST_ARTIFACTS (or the working
      directory); returns "picture saved as PATH" for a failure message.
  PictureAssertions
      Mixin for a unittest.TestCase with a shoot() method: .eventually(check,
      what, timeout) and .save(img, name), the picture named
      ARTIFACT_PREFIX + test case + name.

Importing the module makes SIGTERM raise SystemExit, so that the context
managers still end the program and the X server when CTest stops a test;
children also get SIGKILL should the test process die outright.

Closing without a window manager: nothing reparents or decorates the window,
so "closing" means what a window manager does when the close button is
pressed: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, sent to the
window. GLUT answers it by ending the program.  App.kill_client() does what a
window manager does to a client that does not answer: XKillClient.
"""

import contextlib
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

TITLE = "Pallorin 4, Sept 29, 2003, Vardolin"


class HarnessError(Exception):
    """The harness could not do what it was asked (tool missing, X error)."""


class HarnessTimeout(AssertionError):
    """A waited-for condition did not hold in time. An AssertionError, so that
    unittest reports it as a test failure rather than an error."""


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """Calls predicate() until it returns a true value, and returns that value.
    The interval grows up to 0.5 s so that a slow machine is not swamped."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessTimeout(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)
        interval = min(interval * 1.5, 0.5)


class PictureTimeout(HarnessTimeout):
    """No picture passed the check in time; .picture and .detail are the
    last one taken and what the check said of it."""

    def __init__(self, message, picture, detail):
        super().__init__(message)
        self.picture, self.detail = picture, detail


def wait_for_picture(shoot, check, timeout, what="picture"):
    """Takes pictures with shoot() until check(picture) returns (True,
    detail), and returns that picture; raises PictureTimeout otherwise."""
    last = {}

    def attempt():
        picture = shoot()
        ok, detail = check(picture)
        last.update(picture=picture, detail=detail)
        return picture if ok else None

    try:
        return wait_until(attempt, timeout, what=what)
    except HarnessTimeout as exc:
        raise PictureTimeout(str(exc), last.get("picture"), last.get("detail")) from None


def save_picture(img, stem):
    """Writes img as stem.png in $FLAKEFALL_TEST_ARTIFACTS (or the working
    directory), for looking at a failure; returns words for the message."""
    path = os.path.join(os.environ.get("FLAKEFALL_TEST_ARTIFACTS", os.getcwd()), f"{stem}.png")
    try:
        img.save_png(path)
    except OSError:
        return "(could not save the picture)"
    return f"picture saved as {path}"


class PictureAssertions:
    """For a unittest.TestCase that takes pictures with shoot(): eventually()
    fails with the last picture saved, named after the test case with
    ARTIFACT_PREFIX in front."""

    ARTIFACT_PREFIX = ""
    STEP_TIMEOUT = 30  # seconds for one change of picture on a loaded machine

    def shoot(self):
        raise NotImplementedError

    def save(self, img, name):
        return save_picture(img, f"{self.ARTIFACT_PREFIX}{self.id().split('.')[-2]}-{name}")

    def eventually(self, check, what, timeout=None):
        """Takes pictures until check(img) returns (True, detail); fails with
        the last detail and picture otherwise."""
        try:
            return wait_for_picture(self.shoot, check, timeout or self.STEP_TIMEOUT, what)
        except PictureTimeout as exc:
            self.fail(f"{exc}; last seen: {exc.detail}; "
                      f"{self.save(exc.picture, what.replace(' ', '_')[:40])}")


def _require(tool):
    path = shutil.which(tool)
    if not path:
        raise HarnessError(f"{tool} is not installed (see scripts/install-test-deps)")
    return path


def _die_with_parent():
    """preexec_fn: the child gets SIGKILL when this process dies, so that an
    X server or program is not left behind when CTest kills a timed-out test."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


# A SIGTERM (CTest's timeout, a user's kill) would otherwise end the test
# without running the clean-up in the context managers.
def _sigterm_to_exit(signum, frame):
    raise SystemExit(128 + signum)


with contextlib.suppress(ValueError):  # not the main thread: leave it
    if signal.getsignal(signal.SIGTERM) is signal.SIG_DFL:
        signal.signal(signal.SIGTERM, _sigterm_to_exit)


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


def _x11():
    global _libx11
    if _libx11 is None:
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        try:
            lib = ctypes.CDLL(name)
        except OSError as exc:
            raise HarnessError(f"cannot load libX11: {exc}") from exc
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
        lib.XSetErrorHandler.restype = ctypes.c_void_p
        lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        lib.XSetErrorHandler(_record_x_error)
        _libx11 = lib
    return _libx11


class _XConnection:
    """One Xlib connection to the test's display, for focus and close."""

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

    def send_delete_window(self, window):
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW")
        event.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event))
        return self.sync()

    def kill_client(self, window):
        self.lib.XKillClient(self.dpy, window)
        return self.sync()


# --------------------------------------------------------------------------
# Keys.

_CONTROL_KEYSYMS = {0: "ctrl+at", 27: "ctrl+bracketleft", 28: "ctrl+backslash",
                    29: "ctrl+bracketright", 30: "ctrl+asciicircum", 31: "ctrl+underscore"}


def keysym_for_byte(b):
    """The xdotool key name that makes Xlib's XLookupString, and so GLUT's
    keyboard callback, yield the byte b: control characters through ctrl,
    127 as Delete, the rest as the Latin-1 keysym of that value (xdotool binds
    a spare keycode to keysyms the keyboard lacks; capitals need shift, as
    the spare keycode carries the keysym in both cases)."""
    b = int(b)
    if not 0 <= b <= 255:
        raise ValueError(f"not a byte: {b}")
    if b in _CONTROL_KEYSYMS:
        return _CONTROL_KEYSYMS[b]
    if b < 32:
        return "ctrl+" + chr(ord("a") + b - 1)
    if b == 127:
        return "Delete"
    if 0xC0 <= b <= 0xDE and b != 0xD7:
        return f"shift+0x{b:02x}"
    return f"0x{b:02x}"


# --------------------------------------------------------------------------
# Images.

class Image:
    """An RGB picture: rgb holds 3 bytes per pixel, rows from the top."""

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise ValueError("pixel data does not match the size")
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    def __eq__(self, other):
        return (isinstance(other, Image) and self.width == other.width
                and self.height == other.height and self.rgb == other.rgb)

    def __hash__(self):
        return hash((self.width, self.height, self.rgb))

    def __repr__(self):
        return f"<Image {self.width}x{self.height}>"

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def diff_count(self, other):
        """Pixels that differ (all of them if the sizes differ)."""
        if (self.width, self.height) != (other.width, other.height):
            return max(self.width * self.height, other.width * other.height)
        a, b = self.rgb, other.rgb
        if a == b:
            return 0
        return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])

    def points(self, pred, box=None):
        """(x, y) of the pixels whose (r, g, b) satisfies pred, inside box
        (x0, y0, x1, y1), end-exclusive, or the whole picture."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, x0), max(0, y0)
        x1, y1 = min(self.width, x1), min(self.height, y1)
        rgb, w, found = self.rgb, self.width, []
        for y in range(y0, y1):
            row = y * w * 3
            for x in range(x0, x1):
                i = row + 3 * x
                if pred(rgb[i], rgb[i + 1], rgb[i + 2]):
                    found.append((x, y))
        return found

    def count(self, pred, box=None):
        return len(self.points(pred, box))

    def bounding_box(self, pred, box=None):
        """(x0, y0, x1, y1), inclusive, of the pixels satisfying pred, or None."""
        pts = self.points(pred, box)
        if not pts:
            return None
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        return min(xs), min(ys), max(xs), max(ys)

    def save_png(self, path):
        """Writes the picture as a PNG (for looking at a failure)."""
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))

    @staticmethod
    def from_xwd(data):
        """Decodes an xwd dump (version 7, Z pixmap, TrueColor)."""
        if len(data) < 100:
            raise HarnessError("xwd output too short")
        fields = struct.unpack(">25I", data[:100])
        (header_size, version, pixmap_format, _depth, width, height, _xoff, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask,
         green_mask, blue_mask, _bits_rgb, _cmap_entries, ncolors) = fields[:20]
        if version != 7 or pixmap_format != 2:
            raise HarnessError(f"unsupported xwd dump (version {version}, format {pixmap_format})")
        if bits_per_pixel not in (24, 32):
            raise HarnessError(f"unsupported xwd pixel size {bits_per_pixel}")
        start = header_size + 12 * ncolors
        pixels = data[start:start + bytes_per_line * height]
        if len(pixels) < bytes_per_line * height:
            raise HarnessError("xwd output truncated")
        bpp = bits_per_pixel // 8

        def byte_index(mask):
            # The byte of a pixel that holds the channel, for 8-bit channels.
            shift = (mask & -mask).bit_length() - 1
            if mask >> shift != 0xFF or shift % 8:
                raise HarnessError(f"unsupported xwd channel mask {mask:#x}")
            n = shift // 8
            return n if byte_order == 0 else bpp - 1 - n

        ri, gi, bi = byte_index(red_mask), byte_index(green_mask), byte_index(blue_mask)
        rgb = bytearray(width * height * 3)
        row_len = width * bpp
        if bytes_per_line == row_len:
            rgb[0::3] = pixels[ri::bpp]
            rgb[1::3] = pixels[gi::bpp]
            rgb[2::3] = pixels[bi::bpp]
        else:
            for y in range(height):
                row = pixels[y * bytes_per_line:y * bytes_per_line + row_len]
                out = y * width * 3
                rgb[out:out + width * 3:3] = row[ri::bpp]
                rgb[out + 1:out + width * 3:3] = row[gi::bpp]
                rgb[out + 2:out + width * 3:3] = row[bi::bpp]
        return Image(width, height, rgb)


# --------------------------------------------------------------------------
# The X server.

class XServer:
    """A private Xvfb on a free display, or the one named by
    FLAKEFALL_TEST_DISPLAY."""

    def __init__(self, width=1280, height=1024, depth=24, timeout=30):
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
        xvfb = _require("Xvfb")
        self._log = tempfile.TemporaryFile()
        r, w = os.pipe()
        try:
            self.proc = subprocess.Popen(
                [xvfb, "-displayfd", str(w), "-screen", "0", f"{width}x{height}x{depth}",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=self._log,
                stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=_die_with_parent)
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

class App:
    """The program under test, started on an XServer."""

    def __init__(self, xserver, argv, env=None, title=TITLE):
        self.xserver, self.title_text, self.window = xserver, title, None
        self._xdotool = _require("xdotool")
        self._xwd = _require("xwd")
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.env = dict(env if env is not None else xserver.env)
        self.env["DISPLAY"] = xserver.display
        self.proc = subprocess.Popen(
            list(argv), env=self.env, stdin=subprocess.DEVNULL, stdout=self._out,
            stderr=self._err, start_new_session=True, preexec_fn=_die_with_parent)
        self.pid = self.proc.pid

    # --- process ---------------------------------------------------------

    def alive(self):
        return self.proc.poll() is None

    @property
    def returncode(self):
        return self.proc.poll()

    def wait_exit(self, timeout=30):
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

    def _run(self, argv, timeout=30, check=True):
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

    def _xdo(self, *args, timeout=30, check=True):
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

    def key_bytes(self, data, delay_ms=5, chunk=64):
        """Types each byte of data (bytes, or ints 0..255) so that GLUT's
        keyboard callback receives exactly that byte; see keysym_for_byte."""
        syms = [keysym_for_byte(b) for b in bytes(data)]
        for i in range(0, len(syms), chunk):
            self.key(*syms[i:i + chunk], delay_ms=delay_ms)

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

    def wait_for_size(self, width, height, timeout=30):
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

    def wait_for_change(self, reference, timeout=30):
        """Waits for a picture different from reference; returns it."""
        return wait_until(lambda: (lambda s: s if s != reference else None)(self.screenshot()),
                          timeout, what="the picture to change")

    def wait_for_stable(self, gap=0.3, timeout=30):
        """Waits until two pictures taken gap seconds apart are identical;
        returns that picture."""
        last = [self.screenshot()]

        def stable():
            time.sleep(gap)
            now = self.screenshot()
            same, last[0] = now == last[0], now
            return now if same else None

        return wait_until(stable, timeout, interval=0.01, what="the picture to stop changing")


class Session:
    """An XServer, the program on it, and its window found: one context
    manager for a test. Unknown attributes are looked up on the App."""

    def __init__(self, program, extra_args=(), env=None, window_timeout=60, prefix=()):
        self.xserver = XServer()
        try:
            env = dict(self.xserver.env, **(env or {}))
            self.app = App(self.xserver, [*prefix, program, *extra_args], env=env)
            try:
                self.app.find_window(window_timeout)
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
