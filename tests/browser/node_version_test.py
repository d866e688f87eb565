"""A Node.js older than the locked driver supports is reported as
unavailable (the browser tests then skip with that reason), and one at or
above it is not. Runs a stand-in `node` that prints a version, against a
stand-in lock file whose driver asks for ">=18.5".

    node_version_test.py
"""

import json
import os
import stat
import tempfile
import unittest

from harness import browser


class OldNodeIsASkip(unittest.TestCase):
    CASES = [
        # node --version, whether it is too old for ">=18.5"
        ("v16.20.2", True),
        ("v18.4.9", True),  # the minor version decides
        ("v18.5.0", False),  # the floor itself is supported
        ("v18.20.4", False),  # Debian 12's
        ("v20.19.2", False),  # Debian 13's
        ("v100.0.0", False),  # numbers, not text, are compared
    ]

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        lock = {"packages": {"node_modules/puppeteer-core": {
            "version": "1.2.3", "engines": {"node": ">=18.5"}}}}
        with open(os.path.join(self.dir.name, "package-lock.json"), "w") as f:
            json.dump(lock, f)
        self.node_side, browser.NODE_SIDE = browser.NODE_SIDE, self.dir.name
        self.path = os.environ["PATH"]
        os.environ["PATH"] = self.dir.name + os.pathsep + self.path

    def tearDown(self):
        browser.NODE_SIDE = self.node_side
        os.environ["PATH"] = self.path

    def stand_in(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\necho '{text}'\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

    def test_versions(self):
        self.stand_in("npm", "10.0.0")
        for version, too_old in self.CASES:
            with self.subTest(version=version):
                self.stand_in("node", version)
                if too_old:
                    with self.assertRaisesRegex(browser.Unavailable,
                                                f"Node.js {version} is older than puppeteer-core"
                                                r" 1\.2\.3 supports \(node >=18\.5\)"):
                        browser.require_node()
                else:
                    browser.require_node()


if __name__ == "__main__":
    unittest.main()
