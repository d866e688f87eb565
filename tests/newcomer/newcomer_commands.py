"""The commands a newcomer types, read from the docs themselves, so that the
walk of them (walk-readme, beside it) keeps no second copy.

The rule: the walk is the indented code blocks (four spaces or more, after a
blank line, and not the continuation of a list item) of these sections, in
this order, each line one command run from the top of the tree:

    README.md           every section, top to bottom
    docs/building.md    "The Debian package"

    python3 newcomer_commands.py TREE     prints them, each ended by a NUL
"""

import sys

SECTIONS = (
    ("README.md", None),  # None: every section
    ("docs/building.md", "The Debian package"),
)


def code_blocks(text):
    """(heading, [line, ...]) for each indented code block of a Markdown
    text, in order; heading is the nearest "#" heading above it."""
    blocks = []
    heading = None
    block = None
    previous = ""  # the line before, as written
    text_line = ""  # the last line of prose before a blank line
    for line in text.splitlines():
        indented = line.startswith("    ") and line.strip()
        if block is not None:
            if indented:
                block.append(line[4:].rstrip())
                previous = line
                continue
            if not line.strip():
                previous = line
                continue
            blocks.append((heading, block))
            block = None
        if indented and not previous.strip() and not _in_list(text_line):
            block = [line[4:].rstrip()]
        elif line.startswith("#"):
            heading = line.lstrip("#").strip()
            text_line = ""
        elif line.strip():
            text_line = line
        previous = line
    if block is not None:
        blocks.append((heading, block))
    return blocks


def _in_list(line):
    """Whether a line of prose belongs to a list item, whose indented
    paragraphs are the item's, not code."""
    stripped = line.lstrip()
    if line != stripped:
        return True  # an item's wrapped line
    first = stripped.split(" ", 1)[0]
    return first in ("-", "*", "+") or (first[:-1].isdigit() and first[-1:] in (".", ")"))


def commands(tree):
    """The walk's commands, in order, as (file, section, command)."""
    found = []
    for name, wanted in SECTIONS:
        with open(f"{tree}/{name}", encoding="utf-8") as f:
            blocks = code_blocks(f.read())
        picked = [(h, b) for h, b in blocks if wanted is None or h == wanted]
        if not picked:
            raise SystemExit(f"newcomer_commands: no code block in {name}"
                             + (f', section "{wanted}"' if wanted else ""))
        for heading, block in picked:
            found += [(name, heading, line) for line in block if line.strip()]
    return found


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: newcomer_commands.py TREE")
    for _, _, command in commands(sys.argv[1]):
        sys.stdout.write(command + "\0")


if __name__ == "__main__":
    main()
