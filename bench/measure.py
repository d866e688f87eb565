#!/usr/bin/env -S sh -c 'PYTHONPATH="${0%/*}/../tests${PYTHONPATH:+:$PYTHONPATH}" exec python3 "$0" "$@"'
# sh puts tests/ on PYTHONPATH, for the harness, then runs this file as Python.
# No tool runs a GLUT program under a private X server with a preloaded timer
# and sorts perf's samples by library; the window tests' harness gives the
# first, this file the rest.
"""The measurements that need a display, each under one private Xvfb.

    bench/measure.py --build BUILD --out DIR [--runs N] [--frames N]

Writes into DIR:
  frame.json    the real-GL frame benchmark (Google Benchmark JSON)
  profile.json  perf profiles: the frame benchmark, and the real program with
                its pacing wait taken out; the share of samples by library
  pacing.csv    the unmodified program's frames, timed by the preloaded frame
                timer (tests/tools/shims/): run, start and swap return in ns

perf samples the cpu-clock software event, which works in virtual machines
without hardware counters, and unwinds with DWARF, so that time spent in the
C and C++ libraries is charged to whoever called them.
"""

import argparse
import collections
import json
import os
import re
import signal
import subprocess
import tempfile
import time

import harness  # the private Xvfb of the window tests

# Shared code that works for whoever calls it: a sample there is charged to
# the nearest caller outside it. Code outside every mapped file ("[unknown]",
# "//anon") is what llvmpipe compiles at run time.
PASS_THROUGH = ("libc.so", "libm.so", "libmvec", "libstdc++", "libgcc_s", "ld-linux",
                "[kernel", "[vdso", "libpthread")
OWNERS = [("GL and Mesa", ("swrast_dri", "libgallium", "_dri.so", "libGL", "libOpenGL", "libglapi",
                           "libEGL", "libLLVM", "libdrm", "libexpat", "libzstd", "libz.so",
                           "libsensors", "perf-", "[JIT", "[unknown]", "//anon")),
          ("X libraries", ("libX", "libxcb", "libxshmfence")), ("GLUT", ("libglut",)),
          ("benchmark library", ("libbenchmark",)),
          ("C library and kernel, no caller known", PASS_THROUGH)]
UNATTRIBUTED = OWNERS[-1][0]
# The idle callback's busy wait: onIdle reading GLUT's clock. DWARF unwinding
# out of the vDSO often stops early, so a sample counts as the wait when one
# of these is on its stack, or it is in the vDSO, and displayFrame is not.
WAIT_FRAMES = {"onIdle", "glutGet", "fgElapsedTime", "fgSystemTime", "fgPlatformSystemTime"}


def owner(dso, program):
    name = os.path.basename(dso)
    if name == program:
        return "program"
    for label, prefixes in OWNERS:
        if name.startswith(prefixes) or dso.startswith(prefixes):
            return label
    return "other: " + name


def samples(script_text):
    """(thread, frames) per sample, frames leaf first as (symbol, dso),
    inlined frames left out (their dso is the next frame's)."""
    frame = re.compile(r"\s+[0-9a-f]+ (.*) \((.*)\)$")
    for block in script_text.split("\n\n"):
        lines = block.strip("\n").splitlines()
        if lines:
            found = [m.groups() for m in map(frame.match, lines[1:]) if m]
            yield lines[0].split()[0], [f for f in found if f[1] != "inlined"]


def attribute(data, program, leave_out_wait):
    text = subprocess.run(["perf", "script", "-i", data, "-F", "comm,tid,ip,sym,dso"],
                          check=True, capture_output=True, text=True).stdout
    counts, threads, waiting = collections.Counter(), collections.Counter(), 0
    for thread, frames in samples(text):
        if thread in ("perf", "perf-exec"):
            continue  # the launcher, not the measured process
        symbols = {s for s, _ in frames}
        # The kernel keeps 15 characters of a thread's name.
        if (leave_out_wait and thread == program[:15] and frames and "displayFrame" not in symbols
                and (symbols & WAIT_FRAMES or frames[0][1] == "[vdso]")):
            waiting += 1
            continue
        # Mesa's rasterizer threads run nothing but Mesa's work.
        owners = ["GL and Mesa"] if thread.startswith("llvmpipe") else [
            owner(dso, program) for _, dso in frames]
        counts[next((o for o in owners if o != UNATTRIBUTED), UNATTRIBUTED)] += 1
        threads["rasterizer threads" if thread.startswith("llvmpipe") else
                "GLUT thread" if thread == program[:15] else "other threads"] += 1
    total = sum(counts.values())
    return {"samples": total, "pacing_wait_samples_left_out": waiting,
            "percent": {k: 100.0 * v / total for k, v in counts.most_common()},
            "thread_percent": {k: 100.0 * v / total for k, v in threads.most_common()},
            "own_percent": 100.0 * counts["program"] / total}


def profile(build, program, env, scratch, seconds=None):
    """perf's profile of a program: to its end, or ended after some seconds."""
    data = os.path.join(scratch, program + ".perf")
    path = os.path.join(build, "bench" if seconds is None else "", program)
    proc = subprocess.Popen(["perf", "record", "-q", "-e", "cpu-clock", "-F", "499",
                             "--call-graph", "dwarf,16384", "-o", data, "--", path],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if seconds is not None:
        time.sleep(seconds)  # a sampling span, not a wait for a state
        # perf's only child is the program; ending it ends the recording.
        with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
            for pid in f.read().split():
                os.kill(int(pid), signal.SIGTERM)
    _, err = proc.communicate(timeout=900)
    if not os.path.exists(data):
        raise RuntimeError(f"perf record of {program} failed: {err}")
    result = attribute(data, program, leave_out_wait=seconds is not None)
    os.remove(data)
    return result


def pacing_run(build, env, frames, scratch):
    """The frame timer's log of one run of the unmodified program: rows of
    (start ns, swap return ns)."""
    log = os.path.join(scratch, "pacing.log")
    shim = os.path.join(build, "tests", "tools", "shims", "libflakefall_frame_timer.so")
    run_env = dict(env, LD_PRELOAD=shim, FLAKEFALL_PACING_LOG=log,
                   FLAKEFALL_PACING_FRAMES=str(frames), FLAKEFALL_PACING_SKIP="60")
    with tempfile.TemporaryFile() as errors:
        proc = subprocess.Popen([os.path.join(build, "flakefall")], env=run_env,
                                stdout=subprocess.DEVNULL, stderr=errors, start_new_session=True)
        try:
            # The shim writes its log whole, once: that is the state waited for.
            harness.wait_until(lambda: os.path.exists(log) or proc.poll() is not None,
                               120 + 0.2 * frames, what="the frame timer's log")
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=30)
        if not os.path.exists(log):
            errors.seek(0)
            raise RuntimeError("the program ended before the shim wrote its log: "
                               + errors.read().decode(errors="replace"))
    with open(log) as f:
        rows = [line.split() for line in f if line.strip()]
    os.remove(log)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=3, help="repeats of each measurement")
    parser.add_argument("--frames", type=int, default=1200, help="frames per pacing run")
    args = parser.parse_args()
    build, out = os.path.abspath(args.build), os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    with harness.XServer() as x, tempfile.TemporaryDirectory() as scratch:
        subprocess.run([os.path.join(build, "bench", "flakefall_frame_bench"),
                        f"--benchmark_repetitions={max(args.runs, 3)}",
                        "--benchmark_out=" + os.path.join(out, "frame.json"),
                        "--benchmark_out_format=json"], env=x.env, check=True)
        profiles = {"frame_bench": [], "program": []}
        for i in range(args.runs):
            print(f"profile {i + 1}/{args.runs}", flush=True)
            profiles["frame_bench"].append(profile(build, "flakefall_frame_bench", x.env, scratch))
            # Now and then perf unwinds a recording badly and most of the GLUT
            # thread lands nowhere; such a run is taken again.
            for attempt in range(3):
                result = profile(build, "flakefall", x.env, scratch, seconds=12)
                if result["percent"].get(UNATTRIBUTED, 0) < 5:
                    break
            profiles["program"].append(dict(result, attempt=attempt + 1))
        with open(os.path.join(out, "profile.json"), "w") as f:
            json.dump(profiles, f, indent=1)
        with open(os.path.join(out, "pacing.csv"), "w") as f:
            f.write("run,start_ns,swap_ns\n")
            for i in range(args.runs):
                print(f"pacing {i + 1}/{args.runs}", flush=True)
                f.writelines(f"{i},{a},{b}\n" for a, b in pacing_run(build, x.env, args.frames,
                                                                     scratch))


if __name__ == "__main__":
    main()
