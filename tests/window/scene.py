"""For the browser tests only: see xharness.py here."""

import xharness  # noqa: F401  loads the package harness
from harness.scene import *  # noqa: E402,F401,F403
