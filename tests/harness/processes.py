"""Child processes that end with the test.

Importing the module makes SIGTERM raise SystemExit, so that context managers
still end the program and the X server when CTest stops a test; children
started with die_with_parent get SIGKILL should the test process die outright.
"""

import contextlib
import ctypes
import shutil
import signal
import sys

from .waits import HarnessError

SKIPPED = 77  # the exit status CTest takes for a skipped test here


class ToolMissing(HarnessError):
    """A program the test needs is not installed (a packager's build root has
    no X server): the test cannot run here, so it is skipped, not failed."""


def require(tool):
    """The path of tool, or ToolMissing naming where to get it."""
    path = shutil.which(tool)
    if not path:
        raise ToolMissing(f"{tool} is not installed (see scripts/install-test-deps)")
    return path


def skip(reason):
    """Ends a test that cannot run here: says why, exits SKIPPED."""
    print(f"SKIPPED: {reason}")
    sys.exit(SKIPPED)


def die_with_parent():
    """preexec_fn: the child gets SIGKILL when this process dies, so that an
    X server, a program or a busy loop is not left behind when CTest kills a
    timed-out test."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def _sigterm_to_exit(signum, frame):
    raise SystemExit(128 + signum)


with contextlib.suppress(ValueError):  # not the main thread: leave it
    if signal.getsignal(signal.SIGTERM) is signal.SIG_DFL:
        signal.signal(signal.SIGTERM, _sigterm_to_exit)
