"""Waiting for a condition, and what a wait or a check raises."""

import time

STEP_TIMEOUT = 30  # seconds for one condition (a new picture, a key taken) on a loaded machine


class HarnessError(Exception):
    """The harness could not do what it was asked (tool missing, X error)."""


class HarnessTimeout(AssertionError):
    """A waited-for condition did not hold in time. An AssertionError, so that
    unittest reports it as a test failure rather than an error."""


class Failure(Exception):
    """A check of a run-through test (one run, not unittest cases) failed."""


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
