#!/usr/bin/env -S sh -c 'PYTHONPATH="${0%/*}/../../tests${PYTHONPATH:+:$PYTHONPATH}" exec python3 "$0" "$@"'
# sh puts tests/ on PYTHONPATH, for the harness, then runs this file as Python.
"""Measures the browser figures of docs/performance.md.

    scripts/perf/web.py [--native build] [--web build-web] [--runs 5] [--out FILE]
    scripts/perf/web.py --site NAME=FOLDER [--site NAME=FOLDER ...] [--runs 5] [--out FILE]

1. The field step, native against WebAssembly under Node.js: the same step
   timer (bench/StepTimer.cpp, fixed seeds) from both builds, the runs
   interleaved so that a change of load falls on both alike.
2. Frames in headless Chromium (software WebGL), with --disable-gpu and then
   with SwiftShader in Chromium's GPU process (the browser test's default):
   the built page served on 127.0.0.1; after a few seconds of running, the
   period between completed frames and each frame's work on the page's thread
   (from the start of its animation frame to the end of its swap, the pacing
   wait excluded, as the swap comes before it).

With --site, only step 2, for each built site folder named (another commit's
build-web/site, say), the runs taking the sites in turn, so that a change of
load falls on all of them alike.

Needs both builds (cmake --preset default / web, then build each), node, and
Chromium with puppeteer-core (as for the browser test; installed into
<web build>/browser-tools). Writes the raw
figures as JSON to --out (default <web build>/perf/web.json) and prints a summary.
"""

import argparse
import contextlib
import json
import os
import re
import statistics
import subprocess
import sys
import time

from harness.browser import Browser, Unavailable, find_requirements
from harness.page import serve
# The desktop figures' percentile and frame period, so that both pages of
# figures count alike.
from measure import FRAME_PERIOD_MS, percentile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

STEP_LINE = re.compile(r"step flakes=(\d+) median_us=([\d.]+) min_us=([\d.]+) max_us=([\d.]+)")


def run_step_timer(command, repetitions, steps):
    out = subprocess.run(command + [str(repetitions), str(steps)], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return {int(m.group(1)): float(m.group(2)) for m in STEP_LINE.finditer(out)}


def measure_steps(args):
    native = [os.path.join(args.native, "bench", "flakefall_step_timer")]
    wasm = ["node", os.path.join(args.web, "bench", "flakefall_step_timer.js")]
    results = {"native": [], "wasm": []}
    for run in range(args.runs):
        for name, command in (("native", native), ("wasm", wasm)):
            results[name].append(run_step_timer(command, args.repetitions, args.steps))
            print(f"step run {run + 1}/{args.runs} {name}: {results[name][-1]}", flush=True)
    summary = {}
    for flakes in sorted(results["native"][0]):
        n = [r[flakes] for r in results["native"]]
        w = [r[flakes] for r in results["wasm"]]
        summary[flakes] = {
            "native_us": statistics.median(n), "native_range_us": [min(n), max(n)],
            "wasm_us": statistics.median(w), "wasm_range_us": [min(w), max(w)],
            "ratio": statistics.median(w) / statistics.median(n),
            "ratio_range": [min(a / b for a, b in zip(w, n)), max(a / b for a, b in zip(w, n))],
        }
    return {"runs": results, "summary": summary}


def measure_frames(args, chromium, tools, gpu_compositing, sites):
    """sites: {name: folder}. Returns {name: {"runs", "summary"}}."""
    runs = {name: [] for name in sites}
    with contextlib.ExitStack() as stack:
        urls = {name: stack.enter_context(serve(os.path.abspath(folder)))
                for name, folder in sites.items()}
        for run in range(args.runs):
            for name, url in urls.items():
                with Browser(chromium, disable_gpu=not gpu_compositing, tools=tools) as b:
                    b.open(url, timing=True)
                    time.sleep(args.settle)
                    done, started, callbacks = b.frame_times(args.frames)
                periods = [b - a for a, b in zip(done, done[1:])]
                work = [d - s for d, s in zip(done, started)]
                runs[name].append({"periods_ms": periods, "work_ms": work,
                                   "callback_ms": callbacks})
                print(f"frames ({'gpu' if gpu_compositing else 'software'} compositing)"
                      f" {name} run {run + 1}/{args.runs}:"
                      f" period median {statistics.median(periods):.2f} ms,"
                      f" work median {statistics.median(work):.2f} ms,"
                      f" callback median {statistics.median(callbacks):.2f} ms", flush=True)
    return {name: {"runs": r, "summary": summarise(r)} for name, r in runs.items()}


def summarise(runs):
    periods = [p for r in runs for p in r["periods_ms"]]
    work = [w for r in runs for w in r["work_ms"][1:]]
    callbacks = [c for r in runs for c in r["callback_ms"]]
    summary = {
        "frames": len(periods),
        "period_median_ms": statistics.median(periods),
        "period_p95_ms": percentile(periods, 0.95), "period_p99_ms": percentile(periods, 0.99),
        "period_run_medians_ms": [statistics.median(r["periods_ms"]) for r in runs],
        "work_median_ms": statistics.median(work),
        "callback_median_ms": statistics.median(callbacks),
        "callback_p95_ms": percentile(callbacks, 0.95),
        "work_p95_ms": percentile(work, 0.95), "work_p99_ms": percentile(work, 0.99),
        # Paced as on the desktop: each period within 1 ms of max(15 ms, the
        # frame's own work).
        "on_time_share": sum(1 for p, w in zip(periods, work)
                             if abs(p - max(FRAME_PERIOD_MS, w)) <= 1.0) / len(periods),
        "work_under_15ms_share": sum(1 for w in work if w < FRAME_PERIOD_MS) / len(work),
        "period_histogram_ms": histogram(periods),
    }
    return summary


def histogram(values, width=1.0):
    counts = {}
    for v in values:
        bucket = int(v // width) * width
        counts[bucket] = counts.get(bucket, 0) + 1
    return {f"{k:g}": counts[k] for k in sorted(counts)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", default=os.path.join(ROOT, "build"))
    parser.add_argument("--web", default=os.path.join(ROOT, "build-web"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--steps", type=int, default=500)
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds the page runs before its frames are timed")
    parser.add_argument("--site", action="append", metavar="NAME=FOLDER",
                        help="time the frames of these built sites only, in turn")
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.site:
        if not all("=" in s for s in args.site):
            parser.error("--site takes NAME=FOLDER")
        sites = dict(s.split("=", 1) for s in args.site)
    else:
        sites = {"site": os.path.join(args.web, "site")}
    out = args.out or os.path.join(args.web, "perf", "web.json")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tools = os.path.join(os.path.abspath(args.web), "browser-tools")
    try:
        chromium = find_requirements("chromium", tools)
    except Unavailable as exc:
        sys.exit(f"web.py: {exc}")

    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    load_before = os.getloadavg()
    steps = None if args.site else measure_steps(args)
    frames = measure_frames(args, chromium, tools, False, sites)
    gpu_frames = measure_frames(args, chromium, tools, True, sites)
    result = {"date": started, "load_before": load_before, "load_after": os.getloadavg(),
              "cpus": os.cpu_count(), "steps": steps, "frames": frames,
              "frames_gpu_compositing": gpu_frames}
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    print(json.dumps({"date": started, "load": [load_before, result["load_after"]],
                      "steps": steps and steps["summary"],
                      "frames": {n: f["summary"] for n, f in frames.items()},
                      "frames_gpu_compositing": {n: f["summary"] for n, f in gpu_frames.items()}},
                     indent=1))


if __name__ == "__main__":
    main()
