"""tests/cmake/SameAsNative.cmake, the comparison of every other build with
the native one, against planted faults: the other build's recorder and soak
are the native ones behind a wrapper that flips one bit of what they print,
in a call in the middle of the stream or in its last line, or fails at the
end. Each plant must fail the comparison, and the untouched build pass.

    same_as_native_test.py SCRIPT RECORDER SOAK
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = RECORDER = SOAK = None
FRAMES = "3"
SOAK_FRAMES = "1200"


def flip_last_digit(line):
    """The line with one bit of its last digit flipped ('4' <-> '5'): in a
    call, the last bit of the number's text; in the end line, of its count."""
    at = max(i for i, c in enumerate(line) if c.isdigit())
    return line[:at] + chr(ord(line[at]) ^ 1) + line[at + 1:]


def plant(mode, command):
    """Runs command, printing its output with the fault named by mode."""
    if command[-1] == "about":
        if mode == "about":
            print("Clang 99.0.0, optimised")
            return 0
        return subprocess.run(command).returncode
    res = subprocess.run(command, capture_output=True, text=True)
    lines = res.stdout.splitlines(keepends=True)
    calls = [i for i, line in enumerate(lines) if line[:1].isalpha() and
             not line.startswith(("frame ", "end ")) and any(c.isdigit() for c in line)]
    if mode == "middle":
        at = calls[len(calls) // 2]
        lines[at] = flip_last_digit(lines[at])
    elif mode == "last":
        lines[-1] = flip_last_digit(lines[-1])
    elif mode == "digest":
        lines = [re.sub(r"digest ([0-9a-f]+)", lambda m: f"digest {int(m[1], 16) ^ 1:016x}", line)
                 for line in lines]
    elif mode == "no digest":
        lines = [line for line in lines if "field digest" not in line]
    elif mode == "truncated":
        lines = lines[:-1]
    sys.stdout.write("".join(lines))
    sys.stdout.flush()
    if mode == "fails":
        return 1
    return res.returncode


class SameAsNativeTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.out = scratch.name

    def step(self, step, *defines):
        args = ["cmake", f"-DSTEP={step}", f"-DNATIVE={RECORDER}", f"-DFRAMES={FRAMES}",
                f"-DSOAK_FRAMES={SOAK_FRAMES}", f"-DOUT={self.out}", "-DNAME=planted", *defines,
                "-P", SCRIPT]
        res = subprocess.run(args, capture_output=True, text=True, timeout=120)
        return res.returncode, res.stdout + res.stderr

    def planted(self, mode, program):
        return ";".join([sys.executable, os.path.abspath(__file__), "--plant", mode, program])

    def test_a_planted_difference_in_the_stream_fails(self):
        code, out = self.step("native", f"-DNATIVE_SOAK={SOAK}")
        self.assertEqual(code, 0, out)
        about = "-DABOUT=^GCC .*, optimised$"
        # (plant, exit status, text the output must hold)
        cases = [
            ("none", 0, "identical: native, planted"),
            ("middle", 1, "differs from the native one"),
            ("last", 1, "differs from the native one"),
            ("truncated", 1, "differs from the native one"),
            ("fails", 1, "the planted recorder failed"),
            ("about", 1, "not ^GCC"),
        ]
        for mode, status, text in cases:
            with self.subTest(mode):
                code, out = self.step("stream", f"-DOTHER={self.planted(mode, RECORDER)}", about)
                self.assertEqual(code, status, out)
                self.assertIn(text, out)

    def test_a_planted_difference_in_the_digest_fails(self):
        code, out = self.step("native", f"-DNATIVE_SOAK={SOAK}")
        self.assertEqual(code, 0, out)
        for mode, status in (("none", 0), ("digest", 1), ("no digest", 1), ("fails", 1)):
            with self.subTest(mode):
                code, out = self.step("digest", f"-DOTHER_SOAK={self.planted(mode, SOAK)}")
                self.assertEqual(code, status, out)

    def test_without_a_native_build_both_comparisons_skip(self):
        missing = os.path.join(self.out, "no-such-build", "flakefall_callstream")
        res = subprocess.run(["cmake", "-DSTEP=native", f"-DNATIVE={missing}", f"-DOUT={self.out}",
                              "-P", SCRIPT], capture_output=True, text=True, timeout=60)
        self.assertEqual(res.returncode, 0)
        self.assertIn("SKIPPED: no native build", res.stderr)
        for step, define in (("stream", f"-DOTHER={RECORDER}"), ("digest", f"-DOTHER_SOAK={SOAK}")):
            with self.subTest(step):
                code, out = self.step(step, define)
                self.assertEqual(code, 0, out)
                self.assertIn("SKIPPED: no native", out)


if __name__ == "__main__":
    if sys.argv[1] == "--plant":
        sys.exit(plant(sys.argv[2], sys.argv[3:]))
    SCRIPT, RECORDER, SOAK = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
    unittest.main()
