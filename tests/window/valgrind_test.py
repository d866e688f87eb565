"""The real program under valgrind memcheck in a private Xvfb: start, about a
hundred frames with every key and a resize in between, then "q".

Run by CTest as:  valgrind_test.py --program PATH --frame-state PATH --suppressions FILE
Fails on any invalid read or write, any use of an uninitialised value and
any definitely or indirectly lost byte, counting only what the suppression
file (allocations inside GLUT, GLX and Mesa) does not cover. The full
valgrind log stays in the working directory as valgrind-memcheck.log.
Add --gen-suppressions to have valgrind print a suppression for each report.
The frame-state shim (tests/tools/shims/frame_state.cpp), preloaded into
the program under valgrind, counts the frames and says when the pause has
been taken in.
"""

import argparse
import os
import re
import sys
import time

import harness

FRAMES = 100
MIN_FRAMES = 30  # a very slow machine may end the run early, but not this early
RUN_LIMIT = 900  # seconds of frames before moving on to "q"


def run_to(app, frames, limit):
    """Waits until the program has drawn frames frames, or limit seconds
    have passed (a very slow machine moves on with fewer)."""
    try:
        harness.wait_until(lambda: app.frames() >= frames, limit, what=f"frame {frames}")
    except harness.HarnessTimeout:
        pass


def summary(log):
    """The figures that decide the test, read from the valgrind log."""
    def number(pattern):
        m = re.search(pattern, log)
        return int(m.group(1).replace(",", "")) if m else None

    return {
        "errors": number(r"ERROR SUMMARY: ([\d,]+) errors"),
        "definitely lost": number(r"definitely lost: ([\d,]+) bytes"),
        "indirectly lost": number(r"indirectly lost: ([\d,]+) bytes"),
        "all freed": "All heap blocks were freed" in log,
        "invalid accesses": len(re.findall(r"Invalid (?:read|write) of size", log)),
        "uninitialised uses": len(re.findall(
            r"uninitialised value|Uninitialised value|uninitialised byte", log)),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--frame-state", required=True)
    parser.add_argument("--suppressions", required=True)
    parser.add_argument("--gen-suppressions", action="store_true")
    args = parser.parse_args()

    try:
        valgrind = harness.require("valgrind")
    except harness.ToolMissing as exc:
        harness.skip(str(exc))
    log_path = os.path.abspath("valgrind-memcheck.log")
    command = [
        valgrind, "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
        "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
        "--track-origins=yes", "--num-callers=40",
        # Mesa unloads its driver at exit; keep its symbols so that leak
        # reports (and the suppressions) can still name it.
        "--keep-debuginfo=yes",
        f"--suppressions={os.path.abspath(args.suppressions)}", f"--log-file={log_path}",
    ]
    if args.gen_suppressions:
        command.append("--gen-suppressions=all")

    started = time.monotonic()
    # The software rasteriser that Mesa picks by default; under valgrind it
    # is the faster of Mesa's two.
    env = {"LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "llvmpipe"}
    try:
        session = harness.Session(os.path.abspath(args.program), env=env, prefix=command,
                                  window_timeout=300,
                                  frame_state=os.path.abspath(args.frame_state))
    except harness.ToolMissing as exc:
        harness.skip(str(exc))
    with session as s:
        s.focus()
        run_to(s, FRAMES // 2, RUN_LIMIT / 2)
        # Every key path once, a paused step and a resize, then run on.
        s.key("2", "z", "Z", "3", "A", "x", "a")
        paused = s.settled(300).frame
        s.key("space")
        harness.wait_until(lambda: s.frames() > paused, 300, what="the frame of a space")
        s.resize(500, 300)
        s.wait_for_size(500, 300, 120)
        s.key("a")
        run_to(s, FRAMES, RUN_LIMIT / 2)
        frames = s.frames()
        s.key("q")
        status = s.wait_exit(600)
        elapsed = time.monotonic() - started

    with open(log_path, errors="replace") as f:
        log = f.read()
    figures = summary(log)
    print(f"frames drawn: {frames} in {elapsed:.0f} s; exit status {status}")
    for line in log.splitlines():
        if re.search(r"ERROR SUMMARY|definitely lost:|indirectly lost:|possibly lost:|"
                     r"still reachable:|suppressed:|All heap blocks", line):
            print(line)

    problems = []
    if frames < MIN_FRAMES:
        problems.append(f"only {frames} frames drawn")
    if status != 255:
        problems.append(f"exit status {status}, expected 255 (99 means valgrind found errors)")
    if figures["errors"] != 0:
        problems.append(f"{figures['errors']} errors reported")
    if figures["invalid accesses"]:
        problems.append(f"{figures['invalid accesses']} invalid reads or writes")
    if figures["uninitialised uses"]:
        problems.append(f"{figures['uninitialised uses']} uses of uninitialised values")
    if not figures["all freed"]:
        for kind in ("definitely lost", "indirectly lost"):
            if figures[kind] != 0:
                problems.append(f"{kind}: {figures[kind]} bytes")
    if problems:
        print("FAILED: " + "; ".join(problems) + f"\nsee {log_path}")
        return 1
    print("memcheck: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
