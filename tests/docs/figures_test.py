"""The figures the docs and the package repeat are the program's own, as
its settings tool prints them: the population, the window's size and the
frame rate.

    figures_test.py --settings TOOL --source ROOT [TestCase...]

Each place is a phrase with the figure in it, matched with the text's line
breaks and markup spacing folded to single spaces; one wording for the
population everywhere ("N flat, translucent, coloured polygons").
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SETTINGS = {}
ROOT = None

POPULATION = r"(\d+) flat, translucent, coloured polygons"
# (file, phrase with the figure as its one group, the figure it must be)
PLACES = [
    ("README.md", POPULATION, lambda s: s["flake_count"]),
    ("README.md", r"opens the window, (\d+ x \d+)",
     lambda s: f"{s['window_width']} x {s['window_height']}"),
    ("packaging/flakefall.6.in", POPULATION, lambda s: s["flake_count"]),
    ("packaging/flakefall.6.in", r"new ones are made until there are (\d+) again",
     lambda s: s["flake_count"]),
    ("packaging/flakefall.6.in", r"(\d+ by \d+) pixels",
     lambda s: f"{s['window_width']} by {s['window_height']}"),
    # GLUT's clock counts whole milliseconds: at most this many whole frames a second.
    ("packaging/flakefall.6.in", r"draws about (\d+) frames a second at most",
     lambda s: str(int(1000 // float(s["frame_period_ms"])))),
    ("packaging/flakefall.metainfo.xml.in", POPULATION, lambda s: s["flake_count"]),
    ("packaging/description.txt", POPULATION, lambda s: s["flake_count"]),
    ("docs/design.md", r"top up to (\d+) from a template", lambda s: s["flake_count"]),
]


def read_settings(tool):
    out = subprocess.run([tool], check=True, capture_output=True, text=True).stdout
    return dict(line.split("\t", 1) for line in out.splitlines())


def mismatches(root, settings):
    """A message for each place whose phrase is missing or gives another figure."""
    found = []
    for path, phrase, expected in PLACES:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = re.sub(r"\s+", " ", f.read())
        hits = re.findall(phrase, text)
        want = expected(settings)
        if not hits:
            found.append(f"{path}: no phrase {phrase!r}")
        found += [f"{path}: {phrase!r} gives {h}, the program {want}" for h in hits if h != want]
    return found


class TestDocsFigures(unittest.TestCase):
    def test_every_place_gives_the_programs_figure(self):
        self.assertEqual(mismatches(ROOT, SETTINGS), [])

    def test_a_changed_setting_is_found_in_every_place(self):
        # The check against settings the docs do not give: every place must
        # report, or a phrase matches something other than its figure.
        other = dict(SETTINGS, flake_count="301", window_width="800", window_height="600",
                     frame_period_ms="20")
        reported = {m.split(":")[0] for m in mismatches(ROOT, other)}
        self.assertEqual(reported, {path for path, _, _ in PLACES})
        self.assertEqual(len(mismatches(ROOT, other)), len(PLACES))

    def test_a_doc_that_drops_its_phrase_is_reported(self):
        with tempfile.TemporaryDirectory() as copy:
            for path in {p for p, _, _ in PLACES}:
                os.makedirs(os.path.dirname(os.path.join(copy, path)), exist_ok=True)
                shutil.copy(os.path.join(ROOT, path), os.path.join(copy, path))
            manual = os.path.join(copy, "packaging/flakefall.6.in")
            with open(manual, encoding="utf-8") as f:
                text = f.read()
            with open(manual, "w", encoding="utf-8") as f:
                f.write(text.replace("flat, translucent, coloured", "flat, coloured, translucent"))
            self.assertEqual(mismatches(copy, SETTINGS),
                             [f"packaging/flakefall.6.in: no phrase {POPULATION!r}"])


def main():
    global ROOT
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--settings", required=True)
    parser.add_argument("--source", required=True)
    args, rest = parser.parse_known_args()
    ROOT = args.source
    SETTINGS.update(read_settings(args.settings))
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
