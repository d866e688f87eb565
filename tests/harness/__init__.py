"""The tests' harness: the real window under a private X server (xwindow),
pictures and waits on them (pictures, waits), the ways to type each byte
(keys), the camera model (scene), the page's server (page) and its
browser (browser), the scenarios every shell is checked for (scenarios),
and a script loaded by its path (scripts). It is imported one way: with
tests/ on PYTHONPATH, which CMake sets for every Python test
(cmake/PythonTest.cmake) and each script that uses the harness sets in its
first line.

The names most tests use are here too: harness.Session, harness.Image, ...
"""

from .browser import Browser, DriverError, Unavailable
from .pictures import (Image, PictureAssertions, PictureTimeout, save_picture, wait_for_change,
                       wait_for_picture)
from .processes import SKIPPED, ToolMissing, die_with_parent, require, skip
from .scenarios import Scenarios
from .scripts import load_script
from .scene import TITLE
from .waits import STEP_TIMEOUT, Failure, HarnessError, HarnessTimeout, wait_until
from .xwindow import App, Session, XServer

__all__ = ["App", "Browser", "DriverError", "Failure", "HarnessError", "HarnessTimeout", "Image",
           "PictureAssertions", "PictureTimeout", "SKIPPED", "STEP_TIMEOUT", "Scenarios",
           "Session", "TITLE", "ToolMissing", "Unavailable", "XServer", "die_with_parent",
           "load_script", "require", "save_picture", "skip", "wait_for_change", "wait_for_picture",
           "wait_until"]
