"""Prints the name of every unittest case class of a test script, one a line,
for flakefall_add_python_cases (PythonTest.cmake): a class that has test
methods, whatever its name, so that none can exist without its CTest test.
unittest itself can run a class by name but has no way to list them.

    python3 python_cases.py SCRIPT
"""

import importlib.util
import sys
import unittest

script = sys.argv[1]
found = importlib.util.spec_from_file_location("cases_of_script", script)
module = importlib.util.module_from_spec(found)
found.loader.exec_module(module)
loader = unittest.TestLoader()
for name, value in vars(module).items():
    if (isinstance(value, type) and issubclass(value, unittest.TestCase)
            and value.__module__ == module.__name__ and loader.getTestCaseNames(value)):
        print(name)
