"""The site's index.html names every file it loads by its content.

Run by CTest as:  site_names_test.py --cmake CMAKE --stamp web/stamp.cmake --page web/index.html

Writes index.html as the build does (cmake -P stamp.cmake) over a small site
of stand-in files, and checks each local address the page names: a
stylesheet, a script, the files listed for page.js, with "?v=" and the start
of that file's SHA-256 (worked out here with hashlib); then changes one
file and checks that its address, and only its, changes.
"""

import argparse
import hashlib
import html.parser
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
SITE_FILES = ("page.css", "page.js", "worker.js", "flakefall.js", "flakefall.wasm")


class Addresses(html.parser.HTMLParser):
    """Every address the page names: src and href attributes, and the
    files of <meta name="flakefall-files">."""

    def __init__(self, text):
        super().__init__()
        self.found = []
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("src", "href"):
            if attrs.get(name):
                self.found.append((f"{tag} {name}", attrs[name]))
        if tag == "meta" and attrs.get("name") == "flakefall-files":
            self.found.extend(("meta", url) for url in attrs["content"].split())


class TestSiteNames(unittest.TestCase):
    def setUp(self):
        self.site = tempfile.mkdtemp(prefix="flakefall-stamp-")
        self.addCleanup(shutil.rmtree, self.site)
        for name in SITE_FILES:
            self.write(name, f"stand-in for {name}\n".encode())

    def write(self, name, content):
        with open(os.path.join(self.site, name), "wb") as f:
            f.write(content)

    def stamp(self):
        """index.html as written; {file name: its address} for each local one."""
        subprocess.run([ARGS.cmake, f"-DSITE={self.site}", f"-DPAGE={ARGS.page}", "-P",
                        ARGS.stamp], check=True)
        with open(os.path.join(self.site, "index.html")) as f:
            found = Addresses(f.read()).found
        local = {}
        for where, url in found:
            if url.startswith(("data:", "http:", "https:", "#")):
                continue
            name = url.split("?", 1)[0]
            self.assertNotIn(name, local, f"{name} named twice")
            local[name] = (where, url)
        return local

    def content_address(self, name):
        with open(os.path.join(self.site, name), "rb") as f:
            return f"{name}?v={hashlib.sha256(f.read()).hexdigest()[:16]}"

    def test_each_file_is_named_by_its_content(self):
        named = self.stamp()
        self.assertEqual(sorted(named), sorted(SITE_FILES))
        self.assertEqual(named["page.js"][0], "script src")
        self.assertEqual(named["page.css"][0], "link href")
        for name, (where, url) in named.items():
            self.assertEqual(url, self.content_address(name), f"{name} ({where})")

    def test_a_changed_file_changes_its_address_only(self):
        before = self.stamp()
        for name in SITE_FILES:
            with self.subTest(changed=name):
                self.write(name, f"rebuilt {name}\n".encode())
                after = self.stamp()
                self.assertNotEqual(after[name], before[name])
                self.assertEqual(after[name][1], self.content_address(name))
                self.assertEqual({k: v for k, v in after.items() if k != name},
                                 {k: v for k, v in before.items() if k != name})
                before = after


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--stamp", required=True)
    parser.add_argument("--page", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
