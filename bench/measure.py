#!/usr/bin/env -S sh -c 'PYTHONPATH="${0%/*}/../tests${PYTHONPATH:+:$PYTHONPATH}" exec python3 "$0" "$@"'
# sh puts tests/ on PYTHONPATH, for the harness, then runs this file as Python.
# No tool runs a GLUT program under a private X server with a preloaded timer
# and sorts perf's samples by library; the window tests' harness gives the
# first, this file the rest, and pandas and matplotlib the table and plots.
"""The desktop's figures against their targets, and the two plots; what it
runs and writes is in docs/performance.md.

    bench/measure.py --build BUILD --out DIR --plots DIR [--runs N]
                     [--repetitions N] [--frames N] [--report-only]

perf samples the cpu-clock software event, which works in virtual machines
without hardware counters, and unwinds with DWARF, so that time spent in the
C and C++ libraries is charged to whoever called them.
"""

import argparse
import collections
import json
import os
import re
import subprocess
import tempfile

import pandas as pd

import harness  # the private Xvfb of the window tests
from runs import frame_period_ms, on_time, repetitions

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
    """(thread, frames) per sample of perf script's text, frames leaf first
    as (symbol, dso)."""
    frame = re.compile(r"\s+[0-9a-f]+ (.*) \((.*)\)$")
    for block in script_text.split("\n\n"):
        lines = block.strip("\n").splitlines()
        if lines:
            yield lines[0].split()[0], [m.groups() for m in map(frame.match, lines[1:]) if m]


def attribute(text, program, leave_out_wait):
    """The shares of perf script's samples by owner and by thread."""
    counts, threads, waiting = collections.Counter(), collections.Counter(), 0
    for thread, frames in samples(text):
        if thread in ("perf", "perf-exec", "timeout"):
            continue  # the launchers, not the measured process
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
    span = [] if seconds is None else ["timeout", str(seconds)]
    run = subprocess.run(["perf", "record", "-q", "-e", "cpu-clock", "-F", "499", "--call-graph",
                          "dwarf,16384", "-o", data, "--", *span, path], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=900)
    if not os.path.exists(data):
        raise RuntimeError(f"perf record of {program} failed: {run.stderr}")
    # Inlined frames left out: their dso is the next frame's.
    text = subprocess.run(["perf", "script", "-i", data, "-F", "comm,tid,ip,sym,dso",
                           "--no-inline"], check=True, capture_output=True, text=True).stdout
    os.remove(data)
    return attribute(text, program, leave_out_wait=seconds is not None)


def pacing_run(x, build, frames, scratch):
    """The frame timer's log of one run of the unmodified program on the X
    server x: rows of (start ns, swap return ns)."""
    log = os.path.join(scratch, "pacing.log")
    shim = os.path.join(build, "tests", "tools", "shims", "libflakefall_frame_timer.so")
    env = dict(x.env, LD_PRELOAD=shim, FLAKEFALL_PACING_LOG=log,
               FLAKEFALL_PACING_FRAMES=str(frames), FLAKEFALL_PACING_SKIP="60")
    with harness.App(x, [os.path.join(build, "flakefall")], env=env) as app:
        # The shim writes its log whole, once: that is the state waited for.
        harness.wait_until(lambda: os.path.exists(log) or not app.alive(),
                           120 + 0.2 * frames, what="the frame timer's log")
        if not os.path.exists(log):
            raise RuntimeError("the program ended before the shim wrote its log: "
                               + app.stderr_text())
    with open(log) as f:
        rows = [line.split() for line in f if line.strip()]
    os.remove(log)
    return rows


def pacing(csv, frame_period):
    """The frame timer's log of each run as one row a frame: its period (its
    start to the next start of the same run) and own work (start to swap
    return), in ms, and whether it came on time; a run's last frame has no
    period and is left out."""
    frames = pd.read_csv(csv)
    frames["period"] = (frames.groupby("run").start_ns.shift(-1) - frames.start_ns) / 1e6
    frames["work"] = (frames.swap_ns - frames.start_ns) / 1e6
    frames = frames.dropna().copy()
    frames["on_time"] = on_time(frames.period, frames.work, frame_period)
    return frames


def spread(values, fmt, unit):
    """The median with its unit, then the smallest and largest in brackets."""
    v = pd.Series(list(values), dtype=float)
    if len(v) < 2:
        return f"{fmt % v.iloc[0]} {unit}"
    return f"{fmt % v.median()} {unit} ({fmt % v.min()} to {fmt % v.max()})"


def figures(results, period):
    noop = repetitions(os.path.join(results, "noop.json"))
    frame = repetitions(os.path.join(results, "frame.json"))
    with open(os.path.join(results, "profile.json")) as f:
        profile = json.load(f)
    frames = pacing(os.path.join(results, "pacing.csv"), period)
    runs = frames.groupby("run")
    rows = []

    def add(label, measured, target="", met=None):
        rows.append((label, measured, target, "" if met is None else "met" if met else "not met"))

    step = {n: noop[noop.run_name == f"FieldStep/{n}"] for n in (300, 3000, 30000)}
    median = {n: s.ms.median() for n, s in step.items()}
    add("no-op-GL step, 300 flakes", spread(step[300].ms, "%.4f", "ms"), "<= 0.06 ms",
        median[300] <= 0.06)
    for n, fmt in ((3000, "%.3f"), (30000, "%.2f")):
        add(f"no-op-GL step, {n} flakes", spread(step[n].ms, fmt, "ms"))
    for n in step:
        add(f"per flake, at {n}", spread(step[n].per_flake * 1e9, "%.0f", "ns"))
    for n, target in ((3000, None), (30000, 1.5)):
        ratio = (median[n] / n) / (median[300] / 300)
        add(f"per flake, {n} against 300 (of the medians)", "%.2f" % ratio,
            f"<= {target}" if target else "", target and ratio <= target)
    for name, piece in noop[noop.run_name.str.startswith("Piece")].groupby("run_name"):
        has_vertices = "vertices" in piece and piece.vertices.notna().all()
        extra = f", {piece.vertices.median():.1f} vertices" if has_vertices else ""
        add(f"`{name}`", spread(piece.ms * 1e6, "%.1f", "ns") + extra)
    memory = noop[noop.run_name.str.startswith("ResidentMemory")].iloc[0]
    add("resident after 1 000 / 100 000 steps (one run)",
        f"{memory.rss_1000_KiB:.0f} / {memory.rss_100000_KiB:.0f} KiB")
    add("resident growth (one run)", f"{memory.growth_KiB:.0f} KiB", "<= 1024 KiB",
        memory.growth_KiB <= 1024)
    for key in ("median", "p95", "p99"):
        add(f"real frame, {key}", spread(frame[key + "_ms"], "%.2f", "ms"))
    for key, label in (("frame_bench", "frame benchmark's CPU samples"),
                       ("program", "real program's CPU samples, pacing wait left out")):
        shares = pd.Series([p["own_percent"] for p in profile[key]])
        add(f"own code in the {label}", spread(shares, "%.2f", "%"), "<= 5 %",
            shares.median() <= 5)
    on_time = runs.on_time.mean() * 100
    add(f"pacing: frames on time, of {runs.size().min()} a run", spread(on_time, "%.2f", "%"),
        ">= 99 %", on_time.median() >= 99)
    # The shim stamps glClear a few microseconds after the program read its
    # millisecond clock, with that much jitter: judged to the microsecond.
    period_median = runs.period.median()
    add("pacing: median period", spread(period_median, "%.4f", "ms"),
        f"{period:.1f} to {period + 0.5:.1f} ms",
        period <= round(period_median.median(), 3) <= period + 0.5)
    for name, label in (("period", "period"), ("work", "own work (clear to swap return)")):
        for q, key in ((0.5, "median"), (0.95, "p95"), (0.99, "p99")):
            if (name, key) != ("period", "median"):
                by_run = runs[name].quantile(q, interpolation="nearest")
                add(f"pacing: {label}, {key}", spread(by_run, "%.2f", "ms"))
    table = ["| Figure | Measured: median (min to max) | Target | |", "|---|---|---|---|"]
    return table + ["| %s | %s | %s | %s |" % r for r in rows], noop, frames


def plot(noop, frames, period, plots):
    # Only the plots need matplotlib, so the rest reads without it.
    import matplotlib

    matplotlib.use("Agg")  # files only, no display
    import matplotlib.pyplot as plt

    steps = noop[noop.run_name.str.startswith("FieldStep/")].copy()
    steps["flakes"] = steps.run_name.str.split("/").str[1].astype(int)
    medians = steps.groupby("flakes").ms.median()
    fig, ax = plt.subplots(figsize=(8, 5.2))
    ax.loglog(medians.index, medians.iloc[0] / medians.index[0] * medians.index, "--",
              color="grey", label="proportional to the count, from 300")
    ax.plot(steps.flakes, steps.ms, ".", label="repetitions")
    ax.plot(medians.index, medians, "o-", label="median")
    ax.set(title="Field step with no-op GL: time against flake count", xlabel="flakes",
           ylabel="time of one step (ms)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(loc="upper left")
    fig.savefig(os.path.join(plots, "step-time.png"), dpi=100)
    fig, ax = plt.subplots(figsize=(8, 5.2))
    bins = [i / 10 for i in range(251)]
    ax.hist(frames.period, bins=bins, alpha=0.6, label="period, start to next start")
    ax.hist(frames.work, bins=bins, histtype="step", label="own work, clear to swap return")
    ax.axvline(period, linestyle="--", color="grey")
    ax.set(yscale="log", xlabel="ms (bins of 0.1 ms)", ylabel="frames",
           title=f"Unmodified program under Xvfb: {len(frames)} frames in "
                 f"{frames.run.nunique()} runs")
    ax.legend(loc="upper left")
    fig.savefig(os.path.join(plots, "frame-periods.png"), dpi=100)


def benchmark(build, program, out, repetitions, *options, env=None):
    """A Google Benchmark program of bench/, its JSON written to out."""
    subprocess.run([os.path.join(build, "bench", program), *options,
                    f"--benchmark_repetitions={repetitions}", "--benchmark_out=" + out,
                    "--benchmark_out_format=json"], env=env, check=True)


def measure(build, out, args):
    # Repetitions interleaved at random, so that a change in the machine's load
    # during the run spreads over all populations instead of skewing their ratio.
    benchmark(build, "flakefall_bench", os.path.join(out, "noop.json"), args.repetitions,
              "--benchmark_enable_random_interleaving=true")
    with harness.XServer() as x, tempfile.TemporaryDirectory() as scratch:
        benchmark(build, "flakefall_frame_bench", os.path.join(out, "frame.json"),
                  max(args.runs, 3), env=x.env)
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
                rows = pacing_run(x, build, args.frames, scratch)
                f.writelines(f"{i},{a},{b}\n" for a, b in rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--plots", required=True)
    parser.add_argument("--runs", type=int, default=3, help="repeats of each measurement")
    parser.add_argument("--repetitions", type=int, default=10,
                        help="repetitions of the no-op-GL benchmarks")
    parser.add_argument("--frames", type=int, default=1200, help="frames per pacing run")
    parser.add_argument("--report-only", action="store_true")
    args = parser.parse_args()
    build, out = os.path.abspath(args.build), os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    if not args.report_only:
        measure(build, out, args)
    period = frame_period_ms(build)
    lines, noop, frames = figures(out, period)
    os.makedirs(args.plots, exist_ok=True)
    plot(noop, frames, period, args.plots)
    text = "\n".join(lines) + "\n"
    with open(os.path.join(out, "summary.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
