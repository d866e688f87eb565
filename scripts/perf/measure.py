#!/usr/bin/env python3
"""The measurements that need a display, each under one private Xvfb.

    scripts/perf/measure.py --build BUILD --out DIR [--runs N]

Writes into DIR:
  frame.json            the real-GL frame benchmark (Google Benchmark JSON)
  profile.json          perf profiles: the frame benchmark, and the real
                        program with its pacing wait taken out
  pacing.json           the frame times of the unmodified program, timed by
                        the preloaded frame timer (tests/tools/shims/)

The program and the benchmarks are built beforehand (scripts/perf/reproduce
does both). perf samples on the cpu-clock software event, which works in
virtual machines without hardware counters, and unwinds with DWARF, so that
time spent in the C and C++ libraries is charged to whoever called them.
"""

import argparse
import collections
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

# The tests' harness, whether this file is started as a program or by python3.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import harness  # the private Xvfb of the window tests

HERE = os.path.dirname(os.path.abspath(__file__))


def program_frame_period_ms():
    """The idle callback's shortest frame, as the program sets it
    (framePeriod in app/SceneSettings.h, in seconds)."""
    with open(os.path.join(HERE, "..", "..", "app", "SceneSettings.h")) as f:
        m = re.search(r"\bframePeriod = ([0-9.]+);", f.read())
    if not m:
        raise RuntimeError("no framePeriod in app/SceneSettings.h")
    return 1000.0 * float(m.group(1))


FRAME_PERIOD_MS = program_frame_period_ms()

# Shared code that does work for whoever calls it: a sample there is charged
# to the nearest caller outside this list.
PASS_THROUGH = ("libc.so", "libm.so", "libmvec", "libstdc++", "libgcc_s", "ld-linux",
                "[kernel", "[vdso", "libpthread")
# Code outside every mapped file ("[unknown]", a perf map, "//anon") is what
# llvmpipe compiles at run time: the program has none of its own.
MESA = ("swrast_dri", "libgallium", "_dri.so", "libGL", "libOpenGL", "libglapi", "libEGL",
        "libLLVM", "libdrm", "libexpat", "libzstd", "libz.so", "libsensors", "perf-", "[JIT",
        "[unknown]", "//anon")
X_LIBRARIES = ("libX", "libxcb", "libxshmfence")
UNATTRIBUTED = "C library and kernel, no caller known"


def percentile(values, fraction):
    """The value at that fraction of the sorted values (nearest rank)."""
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[int(fraction * (len(ordered) - 1) + 0.5)]


def run(argv, **kwargs):
    print("+", " ".join(argv), flush=True)
    return subprocess.run(argv, check=True, **kwargs)


# ---------------------------------------------------------------- profiles

def category(dso, program):
    name = os.path.basename(dso)
    if name == program:
        return "program"
    if name.startswith(MESA) or dso.startswith(MESA) or "_dri.so" in name:
        return "GL and Mesa"
    if name.startswith(X_LIBRARIES):
        return "X libraries"
    if name.startswith("libglut"):
        return "GLUT"
    if name.startswith("libbenchmark"):
        return "benchmark library"
    if name.startswith(PASS_THROUGH) or dso.startswith(PASS_THROUGH):
        return UNATTRIBUTED
    return "other: " + name


def samples(script_text):
    """Yields (thread name, frames) per sample, frames leaf first as
    (symbol, dso), inlined frames left out (their dso is the next frame's)."""
    frame = re.compile(r"\s+[0-9a-f]+ (.*) \((.*)\)$")
    head, frames = None, []
    for line in script_text.splitlines():
        if not line.strip():
            if head is not None:
                yield head, frames
            head, frames = None, []
        elif line[0] not in " \t":
            head = line.split()[0]
        else:
            m = frame.match(line)
            if m and m.group(2) != "inlined":
                frames.append((m.group(1), m.group(2)))
    if head is not None:
        yield head, frames


# The idle callback's busy wait: onIdle reading GLUT's clock again and again.
# DWARF unwinding out of the vDSO often stops early, so a sample counts as the
# wait when any of these is on its stack, or it is in the vDSO, and the frame
# that onIdle draws (displayFrame) is not.
WAIT_FRAMES = ("onIdle", "glutGet", "fgElapsedTime", "fgSystemTime", "fgPlatformSystemTime")


def in_pacing_wait(frames):
    symbols = [s for s, _ in frames]
    if "displayFrame" in symbols:
        return False
    return any(s in WAIT_FRAMES for s in symbols) or frames[0][1] == "[vdso]"


def attribute(data, program, leave_out_wait):
    text = subprocess.run(["perf", "script", "-i", data, "-F", "comm,tid,ip,sym,dso"],
                          check=True, capture_output=True, text=True).stdout
    counts = collections.Counter()
    threads = collections.Counter()
    waiting = 0
    for thread, frames in samples(text):
        if thread in ("perf", "perf-exec"):
            continue  # the launcher, not the measured process
        if thread.startswith("llvmpipe"):
            # Mesa's rasterizer threads run nothing but Mesa's work.
            counts["GL and Mesa"] += 1
            threads["rasterizer threads"] += 1
            continue
        if not frames:
            counts[UNATTRIBUTED] += 1
            threads["GLUT thread" if thread == program[:15] else "other threads"] += 1
            continue
        if leave_out_wait and thread == program[:15] and in_pacing_wait(frames):
            waiting += 1
            continue
        owner = frames[0][1]
        if category(owner, program).startswith("C library"):
            for _, dso in frames[1:]:
                if not category(dso, program).startswith("C library"):
                    owner = dso
                    break
        counts[category(owner, program)] += 1
        # The kernel keeps 15 characters of a thread's name.
        threads["GLUT thread" if thread == program[:15] else "other threads"] += 1
    total = sum(counts.values())
    return {
        "samples": total,
        "pacing_wait_samples_left_out": waiting,
        "percent": {k: 100.0 * v / total for k, v in counts.most_common()},
        "thread_percent": {k: 100.0 * v / total for k, v in threads.most_common()},
        "own_percent": 100.0 * counts["program"] / total if total else float("nan"),
    }


def perf_record(argv, data, env, frequency=499):
    return subprocess.Popen(
        ["perf", "record", "-q", "-e", "cpu-clock", "-F", str(frequency),
         "--call-graph", "dwarf,16384", "-o", data, "--"] + argv,
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def profile_frame_bench(build, env, scratch):
    data = os.path.join(scratch, "frame.perf")
    proc = perf_record([os.path.join(build, "bench", "flakefall_frame_bench")], data, env)
    _, err = proc.communicate(timeout=900)
    if proc.returncode != 0:
        raise RuntimeError("perf record of the frame benchmark failed: " + err)
    result = attribute(data, "flakefall_frame_bench", leave_out_wait=False)
    os.remove(data)
    return result


def profile_program(build, env, scratch, seconds=12):
    """The real program, animating, for some seconds; then ended by signal."""
    data = os.path.join(scratch, "program.perf")
    proc = perf_record([os.path.join(build, "flakefall")], data, env)
    time.sleep(seconds)
    # perf's only child is the program; ending it ends the recording.
    with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
        children = [int(pid) for pid in f.read().split()]
    for pid in children:
        os.kill(pid, signal.SIGTERM)
    _, err = proc.communicate(timeout=600)
    if not children or not os.path.exists(data):
        raise RuntimeError("perf record of the program failed: " + err)
    result = attribute(data, "flakefall", leave_out_wait=True)
    os.remove(data)
    return result


# ------------------------------------------------------------------ pacing

def pacing_run(build, env, frames, skip, scratch, timeout=None):
    log = os.path.join(scratch, "pacing.log")
    if os.path.exists(log):
        os.remove(log)
    run_env = dict(env, LD_PRELOAD=os.path.join(build, "tests", "tools", "shims", "libflakefall_frame_timer.so"),
                   FLAKEFALL_PACING_LOG=log, FLAKEFALL_PACING_FRAMES=str(frames),
                   FLAKEFALL_PACING_SKIP=str(skip))
    errors = tempfile.TemporaryFile()
    proc = subprocess.Popen([os.path.join(build, "flakefall")], env=run_env,
                            stdout=subprocess.DEVNULL, stderr=errors, start_new_session=True)
    # Generous: a frame takes FRAME_PERIOD_MS when all is well, far more on a
    # loaded machine.
    deadline = time.monotonic() + (timeout or 120 + 0.2 * (frames + skip))
    try:
        while not os.path.exists(log):
            if proc.poll() is not None:
                errors.seek(0)
                raise RuntimeError("the program ended before the shim wrote its log: "
                                   + errors.read().decode(errors="replace"))
            if time.monotonic() > deadline:
                raise RuntimeError("no pacing log after %d s" % (deadline - time.monotonic()))
            time.sleep(0.2)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=30)
    with open(log) as f:
        rows = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
    starts = [r[0] for r in rows]
    work = [(r[1] - r[0]) / 1e6 for r in rows[:-1]]
    periods = [(b - a) / 1e6 for a, b in zip(starts, starts[1:])]
    expected = [max(FRAME_PERIOD_MS, w) for w in work]
    within = sum(1 for p, e in zip(periods, expected) if abs(p - e) <= 1.0)
    stats = {"frames": len(periods), "skipped_at_start": skip,
             "within_1ms_percent": 100.0 * within / len(periods),
             "frames_per_second": 1000.0 * len(periods) / sum(periods)}
    for name, values in (("work", work), ("period", periods)):
        for label, q in (("median", 0.5), ("p95", 0.95), ("p99", 0.99)):
            stats["%s_%s_ms" % (name, label)] = percentile(values, q)
        stats["%s_max_ms" % name] = max(values)
    stats["periods_ms"] = periods
    stats["work_ms"] = work
    return stats


# -------------------------------------------------------------------- main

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
        env = x.env
        run([os.path.join(build, "bench", "flakefall_frame_bench"),
             "--benchmark_repetitions=%d" % max(args.runs, 3),
             "--benchmark_out=" + os.path.join(out, "frame.json"),
             "--benchmark_out_format=json"], env=env)

        profiles = {"frame_bench": [], "program": []}
        for i in range(args.runs):
            print("profile %d/%d" % (i + 1, args.runs), flush=True)
            profiles["frame_bench"].append(profile_frame_bench(build, env, scratch))
            # Now and then perf unwinds a recording badly and most of the GLUT
            # thread lands nowhere; such a run is taken again.
            for attempt in range(3):
                result = profile_program(build, env, scratch)
                result["attempt"] = attempt + 1
                if result["percent"].get(UNATTRIBUTED, 0) < 5:
                    break
            profiles["program"].append(result)
        with open(os.path.join(out, "profile.json"), "w") as f:
            json.dump(profiles, f, indent=1)

        pacing = []
        for i in range(args.runs):
            print("pacing %d/%d" % (i + 1, args.runs), flush=True)
            pacing.append(pacing_run(build, env, args.frames, 60, scratch))
            summary = {k: v for k, v in pacing[-1].items() if not k.endswith("_ms")
                       or not isinstance(v, list)}
            print(json.dumps(summary, indent=1), flush=True)
        with open(os.path.join(out, "pacing.json"), "w") as f:
            json.dump({"runs": pacing}, f)


if __name__ == "__main__":
    main()
