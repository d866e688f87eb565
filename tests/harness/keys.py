"""The ways to type each byte, so that the program's keyboard callback
receives exactly that byte.

The program never sets a locale, so Xlib hands it each key as a Latin-1
byte. Printable bytes and 0xa0..0xff are typed as the keysyms of those
characters; control bytes as a keyboard makes them (Control with a letter
or symbol, BackSpace, Tab, Return, Escape, Delete and the like); 0x80..0x9f
have no keysym at all and are typed as the unassigned keysym values
0x80..0x9f, which Xlib translates to the same byte like any other keysym
below 0x100. Keysyms that the server's keyboard map lacks need keycodes of
their own first (XConnection.map_missing_keysyms), so that no key depends on
a remapping done while the program is busy.
"""

# Control keeps the low five bits of the keysyms from "@" to "~"; these are
# the other keys that make a control byte.
_CONTROL_WAYS = {
    0: ["ctrl+space", "ctrl+at", "ctrl+2"],
    8: ["BackSpace"], 9: ["Tab"], 10: ["Linefeed"], 11: ["Clear"],
    13: ["Return", "KP_Enter"], 27: ["Escape", "ctrl+bracketleft", "ctrl+3"],
    28: ["ctrl+backslash", "ctrl+4"], 29: ["ctrl+bracketright", "ctrl+5"],
    30: ["ctrl+asciicircum", "ctrl+6"], 31: ["ctrl+underscore", "ctrl+slash", "ctrl+7"],
}

NAMED_KEYSYMS = {"space": 0x20, "at": 0x40, "bracketleft": 0x5b, "backslash": 0x5c,
                 "bracketright": 0x5d, "asciicircum": 0x5e, "underscore": 0x5f,
                 "slash": 0x2f, "BackSpace": 0xff08, "Tab": 0xff09, "Linefeed": 0xff0a,
                 "Clear": 0xff0b, "Return": 0xff0d, "KP_Enter": 0xff8d, "Escape": 0xff1b,
                 "KP_Space": 0xff80, "Delete": 0xffff}


def key_ways(byte):
    """The key sequences (xdotool syntax) that make the keyboard callback
    receive byte (0..255)."""
    byte = int(byte)
    if not 0 <= byte <= 255:
        raise ValueError(f"not a byte: {byte}")
    if byte < 0x20:
        return (["ctrl+" + chr(0x60 + byte)] if 1 <= byte <= 26 else []) \
            + _CONTROL_WAYS.get(byte, [])
    if byte == 0x20:
        return ["space", "KP_Space"]
    if byte == 0x7f:
        return ["Delete", "ctrl+8"]
    return [f"0x{byte:02x}"]


def keysym_value(name):
    """The keysym number of a key name of the table ("0xe9", "a", "Tab")."""
    if name.startswith("0x"):
        return int(name, 16)
    if len(name) == 1:
        return ord(name)
    return NAMED_KEYSYMS[name]


def keysyms_used():
    """Every keysym that some way of typing a byte presses (modifiers aside)."""
    return {keysym_value(way.split("+")[-1]) for byte in range(256) for way in key_ways(byte)}


class Key:
    """One row of the program's key table: the byte, the name the docs use,
    the action (draw_frame, orthographic, perspective, pause_or_resume, quit,
    zoom_in, zoom_out) and the effect as the docs give it."""

    def __init__(self, byte, name, action, effect):
        self.byte, self.name, self.action, self.effect = byte, name, action, effect

    def __repr__(self):
        return f"Key({self.name!r}, {self.action})"


def program_keys(table_tool):
    """The program's key table (app/KeyTable.h), in its order, as the tool
    that prints it (flakefall_key_table) gives it."""
    import subprocess
    out = subprocess.run([table_tool], check=True, capture_output=True, text=True).stdout
    keys = []
    for line in out.splitlines():
        byte, name, action, effect = line.split("\t")
        keys.append(Key(int(byte), name, action, effect))
    return keys
