"""A test's script that is not a package (browser_test.py, bench/runs.py),
loaded as a module by its path."""

import importlib.util


def load_script(name, path):
    """The script at path, run once as the module called name."""
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module
