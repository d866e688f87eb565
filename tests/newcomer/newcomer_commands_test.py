"""newcomer_commands.py, the rule that picks the commands of the
newcomer's walk out of the docs, on small Markdown texts made here: what
counts as a command, in which order, and a section that has gone.
"""

import os
import tempfile
import textwrap
import unittest

import harness

# newcomer_commands.py, beside this file, by its path: the walk runs it as a script.
newcomer_commands = harness.load_script(
    "newcomer_commands", os.path.join(os.path.dirname(os.path.abspath(__file__)), "newcomer_commands.py"))

TEXT = textwrap.dedent("""\
    # Title

    Install:

        bash first
        build && run

    Prose with an indented continuation
        is not after a blank line, so not code.

    - a list item whose paragraph is indented:

        not a command

    1. a numbered item, wrapped
       onto a second line:

        not a command either

    ## Wanted

        # a comment line opens this block, not a section
        one

        two, the same block across a blank line (blank lines are no command)
    Prose again.

    ## Other

        other
    """)


class CodeBlocks(unittest.TestCase):
    def test_blocks_their_sections_and_their_lines(self):
        self.assertEqual(newcomer_commands.code_blocks(TEXT), [
            ("Title", ["bash first", "build && run"]),
            ("Wanted", ["# a comment line opens this block, not a section", "one",
                        "two, the same block across a blank line (blank lines are no command)"]),
            ("Other", ["other"]),
        ])


class Commands(unittest.TestCase):
    def tree(self, readme, building):
        top = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(top))
        os.mkdir(os.path.join(top, "docs"))
        for name, text in (("README.md", readme), ("docs/building.md", building)):
            with open(os.path.join(top, name), "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(text))
        return top

    def test_readme_whole_then_the_package_section_in_order(self):
        top = self.tree("""\
            ## Quick start

                a

            ## The Debian package

                b
            """, """\
            ## Installing

                not walked

            ## The Debian package

                c
                d
            """)
        self.assertEqual([c for _, _, c in newcomer_commands.commands(top)],
                         ["a", "b", "c", "d"])

    def test_a_section_without_commands_stops_the_walk(self):
        top = self.tree("""\
            ## Quick start

                a
            """, """\
            ## Packages, renamed

                c
            """)
        with self.assertRaises(SystemExit) as raised:
            newcomer_commands.commands(top)
        self.assertIn("The Debian package", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
