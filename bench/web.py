#!/usr/bin/env -S sh -c 'PYTHONPATH="${0%/*}/../tests${PYTHONPATH:+:$PYTHONPATH}" exec python3 "$0" "$@"'
# sh puts tests/ on PYTHONPATH, for the harness, then runs this file as Python.
# No benchmark tool times a page's frames from inside it; this drives the
# browser tests' driver, and bench/runs.py interleaves the step timers.
"""Measures the browser figures of docs/performance.md.

    bench/web.py [--native build] [--web build-web] [--runs 5] [--out DIR]
    bench/web.py --site NAME=FOLDER [--site NAME=FOLDER ...] [--runs 5] [--out DIR]

1. The field step, native against WebAssembly under Node.js: the same step
   timer (bench/StepTimer.cpp, fixed seeds) from both builds, interleaved
   (bench/runs.py); compare.py sets them side by side.
2. Frames in headless Chromium, with --disable-gpu and then with SwiftShader
   in Chromium's GPU process (the browser test's default): the built page
   served on 127.0.0.1; after a few seconds of running, the period between
   completed frames and each frame's own work on the page's thread (from the
   start of its animation frame to the end of its swap).

With --site, only step 2, for each built site folder named, the sites
taking turns run by run. Needs node and Chromium with puppeteer-core (as
for the browser test). Writes steps-native.json and steps-wasm.json
(Google Benchmark JSON), frames.csv and callbacks.csv into --out (default
<web build>/perf) and prints the summaries.
"""

import argparse
import contextlib
import os
import sys
import time

import pandas as pd

from harness.browser import Browser, Unavailable, find_requirements
from harness.page import serve
from runs import compare, frame_period_ms, interleave, on_time, repetitions


def measure_steps(args):
    timer = [os.path.join("bench", "flakefall_step_timer"), str(args.repetitions), str(args.steps)]
    paths = interleave({"native": [os.path.join(args.native, timer[0])] + timer[1:],
                        "wasm": ["node", os.path.join(args.web, timer[0] + ".js")] + timer[1:]},
                       args.runs, args.out)
    compare("benchmarks", paths["native"], paths["wasm"])
    steps = pd.concat([repetitions(p).assign(build=n) for n, p in paths.items()])
    table = steps.groupby(["run_name", "build"]).real_time.agg(["median", "min", "max"])
    print("\nstep in us\n" + table.round(1).to_string())


def measure_frames(args, chromium, tools, sites):
    """Frames (set-up, site, run, period and own work in ms) and the
    animation-frame callbacks (set-up, site, run, ms)."""
    frames, callbacks = [], []
    with contextlib.ExitStack() as stack:
        urls = {name: stack.enter_context(serve(os.path.abspath(folder)))
                for name, folder in sites.items()}
        for setup, disable_gpu in (("disable-gpu", True), ("swiftshader", False)):
            for run in range(args.runs):
                for name, url in urls.items():
                    with Browser(chromium, disable_gpu=disable_gpu, tools=tools) as b:
                        b.open(url, timing=True)
                        time.sleep(args.settle)  # a span of running, not a wait for a state
                        done, started, ran = b.frame_times(args.frames)
                    frames += [(setup, name, run, b - a, a - s)
                               for a, b, s in zip(done, done[1:], started)]
                    callbacks += [(setup, name, run, c) for c in ran]
                    print(f"frames {setup} {name} run {run + 1}/{args.runs}", flush=True)
    return (pd.DataFrame(frames, columns=["setup", "site", "run", "period", "work"]),
            pd.DataFrame(callbacks, columns=["setup", "site", "run", "callback"]))


def summarise(frames, callbacks, period):
    """Quantiles of each set-up and site, and the frames paced as on the desktop."""
    frames["on_time"] = on_time(frames.period, frames.work, period)
    frames["work_under_period"] = frames.work < period
    by = frames.groupby(["setup", "site"])
    quantiles = {f"{c} {label}": table.groupby(["setup", "site"])[c].quantile(
                     q, interpolation="nearest")
                 for c, table in (("period", frames), ("work", frames), ("callback", callbacks))
                 for label, q in (("median", 0.5), ("p95", 0.95), ("p99", 0.99))}
    run_medians = frames.groupby(["setup", "site", "run"]).period.median().groupby(
        ["setup", "site"])
    return pd.DataFrame(dict(quantiles, frames=by.size(), on_time=by.on_time.mean() * 100,
                             work_under_period=by.work_under_period.mean() * 100,
                             run_median_min=run_medians.min(), run_median_max=run_medians.max()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", default="build")
    parser.add_argument("--web", default="build-web")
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
    if args.site and not all("=" in s for s in args.site):
        parser.error("--site takes NAME=FOLDER")
    sites = dict(s.split("=", 1) for s in args.site or [f"site={args.web}/site"])
    args.out = args.out or os.path.join(args.web, "perf")
    tools = os.path.join(os.path.abspath(args.web), "browser-tools")
    try:
        chromium = find_requirements("chromium", tools)
    except Unavailable as exc:
        sys.exit(f"web.py: {exc}")
    print(f"started {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, load "
          f"{os.getloadavg()[0]:.1f}, {os.cpu_count()} CPUs", flush=True)
    if not args.site:
        measure_steps(args)
    frames, callbacks = measure_frames(args, chromium, tools, sites)
    os.makedirs(args.out, exist_ok=True)
    frames.to_csv(os.path.join(args.out, "frames.csv"), index=False)
    callbacks.to_csv(os.path.join(args.out, "callbacks.csv"), index=False)
    summary = summarise(frames, callbacks, frame_period_ms(args.native))
    print(summary.round(2).T.to_string())
    print(f"ended, load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
