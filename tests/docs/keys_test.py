"""The docs and the page name the program's keys as its key table does.

    keys_test.py --key-table TOOL --source ROOT [TestCase...]

TOOL prints the key table (app/KeyTable.h); ROOT is the source tree. The
README's Keys table and the manual page's KEYS give each key of the table,
in its order, with its effect word for word; the page has one element with
a data-key attribute per key, holding the key as KeyboardEvent.key gives it
(" " for space) or the name the docs use.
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


class DataKeys(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.keys = []

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name == "data-key":
                self.keys.append(value)


class TestPage(unittest.TestCase):
    def test_key_buttons(self):
        parser = DataKeys()
        parser.feed(read("web/index.html"))
        by_either = {}
        for k in KEYS:
            by_either[chr(k.byte)] = by_either[k.name] = k.name
        named = [by_either.get(v, f"{v!r}, not a key of the table") for v in parser.keys]
        self.assertEqual(sorted(named), sorted(k.name for k in KEYS),
                         "web/index.html's data-key elements and the key table differ")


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
