"""For the browser tests only, until they import the package harness as the
other tests do: they put this folder, not tests/, on the path and import
xharness and scene, so these two names load tests/harness and hand on its
names. Nothing else imports them."""

import importlib.util
import os
import sys

try:
    import harness  # noqa: F401  tests/ is on PYTHONPATH
except ModuleNotFoundError:
    _folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "harness")
    _spec = importlib.util.spec_from_file_location(
        "harness", os.path.join(_folder, "__init__.py"), submodule_search_locations=[_folder])
    sys.modules["harness"] = importlib.util.module_from_spec(_spec)
    _spec.loader.exec_module(sys.modules["harness"])

from harness import *  # noqa: E402,F401,F403
