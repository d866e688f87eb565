"""The docs and the page name the program's keys as its key table does.

    keys_test.py --key-table TOOL --source ROOT [TestCase...]

TOOL prints the key table (app/KeyTable.h); ROOT is the source tree. The
README's Keys table and the manual page's KEYS give each key of the table,
in its order, with its effect word for word. The page lists every key of
the table (<kbd> elements in #keys), and each of its buttons with a data-key
attribute holds a key of the table, as KeyboardEvent.key gives it (" " for
space) or by the name the docs use; quitting has no button.
"""

import argparse
import html.parser
import os
import re
import sys
import unittest

from harness.keys import program_keys

KEYS = []
ROOT = None


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


class KeyDocs(unittest.TestCase):
    def assert_keys(self, found, where):
        """found: (name, effect) pairs in the order the doc gives them."""
        expected = [(k.name, k.effect) for k in KEYS]
        self.assertEqual(found, expected, f"{where} and the key table (app/KeyTable.cpp) differ")


class TestReadme(KeyDocs):
    def test_keys_table(self):
        text = read("README.md")
        section = re.search(r"^## Keys\n(.*?)(?=^## )", text, re.S | re.M)
        self.assertIsNotNone(section, "README.md has no section ## Keys")
        rows = []
        for line in section.group(1).splitlines():
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not line.startswith("|") or len(cells) != 2 or set(cells[0]) <= set("-: "):
                continue
            rows.append((cells[0].strip("`"), cells[1]))
        self.assertEqual(rows[:1], [("Key", "Effect")], "the Keys table's header")
        self.assert_keys(rows[1:], "README.md's Keys table")


class TestManualPage(KeyDocs):
    def test_keys_section(self):
        text = read("packaging/flakefall.6.in")
        section = re.search(r"^\.SH KEYS\n(.*?)(?=^\.(?:PP|SH)\b)", text, re.S | re.M)
        self.assertIsNotNone(section, "the manual page has no .SH KEYS")
        # .TP, then .B with the key, then the effect up to the next .TP.
        items = re.findall(r"^\.TP[^\n]*\n\.B ([^\n]+)\n(.*?)(?=^\.TP|\Z)", section.group(1),
                           re.S | re.M)
        found = [(name.strip().strip('"'), " ".join(effect.split())) for name, effect in items]
        self.assert_keys(found, "the manual page's KEYS")


class PageKeys(html.parser.HTMLParser):
    """The data-key attributes anywhere, and the keys named by <kbd>
    elements inside the element with id="keys"."""

    def __init__(self):
        super().__init__()
        self.data_keys, self.listed = [], []
        self.depth = 0  # inside #keys: its depth of open elements
        self.kbd = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "data-key" in attrs:
            self.data_keys.append(attrs["data-key"])
        if self.depth:
            self.depth += 1
        elif attrs.get("id") == "keys":
            self.depth = 1
        if self.depth and tag == "kbd":
            self.kbd = ""

    def handle_endtag(self, tag):
        if self.depth and tag == "kbd" and self.kbd is not None:
            self.listed.append(self.kbd.strip())
            self.kbd = None
        if self.depth:
            self.depth -= 1

    def handle_data(self, data):
        if self.kbd is not None:
            self.kbd += data


class TestPage(unittest.TestCase):
    def setUp(self):
        self.page = PageKeys()
        self.page.feed(read("web/index.html"))

    def test_key_list(self):
        self.assertEqual(sorted(self.page.listed), sorted(k.name for k in KEYS),
                         "the keys web/index.html lists (<kbd> in #keys) and the key table differ")

    def test_key_buttons(self):
        by_either = {}
        for k in KEYS:
            by_either[chr(k.byte)] = by_either[k.name] = k.name
        named = [by_either.get(v, f"{v!r}, not a key of the table") for v in self.page.data_keys]
        self.assertEqual(sorted(named), sorted(set(n for n in named if n in by_either.values())),
                         "web/index.html's data-key buttons: each must be a key of the table, "
                         "once")


def main():
    global ROOT
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--key-table", required=True)
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    ROOT = args.source
    KEYS.extend(program_keys(args.key_table))
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
