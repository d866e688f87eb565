#!/usr/bin/env -S sh -c 'PYTHONPATH="${0%/*}/../tests${PYTHONPATH:+:$PYTHONPATH}" exec python3 "$0" "$@"'
# sh puts tests/ on PYTHONPATH, for the harness, then runs this file as Python.
# No benchmark tool times a page's frames from inside it, drives a browser
# through a page's own input, or reads a browser's processes' CPU time while
# its page is hidden or frozen; this drives the browser tests' driver against
# builds of the site in turn.
"""The browser figures of docs/performance.md, which says what each mode
measures and how.

    bench/web.py [--native build] [--web build-web] [--runs 5] [--out DIR]
    bench/web.py --site NAME=FOLDER [--site NAME=FOLDER ...] [--runs 5] [--out DIR]
    bench/web.py --input [--site NAME=FOLDER ...] [--runs 5] [--engines chromium firefox]
"""

import argparse
import contextlib
import os
import sys
import time

import pandas as pd
import psutil

from harness.browser import Browser, Unavailable, find_requirements
from harness.page import serve
from runs import frame_period_ms, on_time, turns


def in_turn(args, setups, measure, columns):
    """measure(browser, setup) on each site in a fresh browser for every run
    of every set-up ({name: Browser's arguments}), the sites taking turns;
    its rows, each after its set-up, site and run, as one table."""
    rows = []
    with contextlib.ExitStack() as stack:
        urls = {name: stack.enter_context(serve(os.path.abspath(folder)))
                for name, folder in args.sites.items()}
        for setup, browser in setups.items():
            for run, name in turns(urls, args.runs):
                with Browser(tools=args.tools, **browser) as b:
                    b.open(urls[name], timing=True)
                    time.sleep(args.settle)  # a span of running, not a wait for a state
                    rows += [(setup, name, run, *row) for row in measure(b, setup)]
                print(f"{setup} {name} run {run + 1}/{args.runs}", flush=True)
    return pd.DataFrame(rows, columns=["setup", "site", "run", *columns])


def frames(args, b, setup):
    """(period, own work, nothing) per frame, then (nothing, nothing, time)
    per animation-frame callback of the page's thread, in ms."""
    done, started, ran = b.frame_times(args.frames)
    return ([(end - begin, begin - s, None) for begin, end, s in zip(done, done[1:], started)]
            + [(None, None, c) for c in ran])


def summarise_frames(table, period):
    """Quantiles of each set-up and site, and the frames paced as on the desktop."""
    frames = table.dropna(subset=["period"]).copy()
    frames["on_time"] = on_time(frames.period, frames.work, period)
    frames["work_under_period"] = frames.work < period
    by = frames.groupby(["setup", "site"])
    quantiles = {f"{c} {label}": t.groupby(["setup", "site"])[c].quantile(
                     q, interpolation="nearest")
                 for c, t in (("period", frames), ("work", frames),
                              ("callback", table.dropna(subset=["callback"])))
                 for label, q in (("median", 0.5), ("p95", 0.95), ("p99", 0.99))}
    run_medians = frames.groupby(["setup", "site", "run"]).period.median().groupby(
        ["setup", "site"])
    return pd.DataFrame(dict(quantiles, frames=by.size(), on_time=by.on_time.mean() * 100,
                             work_under_period=by.work_under_period.mean() * 100,
                             run_median_min=run_medians.min(), run_median_max=run_medians.max()))


def cpu_seconds(root):
    """User and system CPU time of root's living descendants (not root)."""
    total = 0.0
    for child in psutil.Process(root).children(recursive=True):
        with contextlib.suppress(psutil.NoSuchProcess):
            times = child.cpu_times()
            total += times.user + times.system
    return total


def phase(b, name, seconds):
    """Frames a second and the share of a core over the next seconds, after
    one second for the change before it (a tab opened, a key) to settle."""
    time.sleep(1.0)
    count, cpu, start = b.frames(), cpu_seconds(b.process.pid), time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return [(name + " fps", (b.frames() - count) / wall),
            (name + " core %", 100 * (cpu_seconds(b.process.pid) - cpu) / wall)]


def keys_and_phases(args, b, engine):
    delays, stamped, share = b.key_delays(args.keys)
    rows = ([("key delay ms", d) for d in delays] + [("stamped ms", d) for d in stamped]
            + [("callbacks %", 100 * share)] + phase(b, "running", args.phase))
    b.key("a")
    rows += phase(b, "paused", args.phase)
    b.key("a")
    b.hide()
    rows += phase(b, "hidden", args.phase)
    if engine == "chromium":
        b.freeze()
        rows += phase(b, "frozen", args.phase)
        b.unfreeze()
    b.show()
    return rows


def summarise_input(table):
    """The median of each figure over all runs, and the range of the runs' medians."""
    keys = ["figure", "setup", "site"]
    run_medians = table.groupby(keys + ["run"]).value.median().groupby(keys)
    return pd.DataFrame({"median": table.groupby(keys).value.median(), "count":
                         table.groupby(keys).size(), "runs from": run_medians.min(),
                         "to": run_medians.max()})


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", default="build", help="the build whose settings tool gives"
                        " the frame period")
    parser.add_argument("--web", default="build-web")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--frames", type=int, default=600)
    parser.add_argument("--settle", type=float, help="seconds of running before the measurement"
                        " (default 3, with --input 2)")
    parser.add_argument("--site", action="append", metavar="NAME=FOLDER",
                        help="measure these built sites only, in turn")
    parser.add_argument("--input", action="store_true", help="the keys and the phases")
    parser.add_argument("--keys", type=int, default=150)
    parser.add_argument("--phase", type=float, default=3.0)
    parser.add_argument("--engines", nargs="+", default=["chromium", "firefox"])
    parser.add_argument("--out")
    args = parser.parse_args()
    if args.site and not all("=" in s for s in args.site):
        parser.error("--site takes NAME=FOLDER")
    args.sites = dict(s.split("=", 1) for s in args.site or [f"site={args.web}/site"])
    args.settle = args.settle if args.settle is not None else 2.0 if args.input else 3.0
    args.out = args.out or os.path.join(args.web, "perf")
    args.tools = os.path.join(os.path.abspath(args.web), "browser-tools")
    engines = args.engines if args.input else ["chromium"]
    try:
        browsers = {e: find_requirements(e, args.tools) for e in engines}
    except Unavailable as exc:
        sys.exit(f"web.py: {exc}")
    print(f"started {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, load "
          f"{os.getloadavg()[0]:.1f}, {os.cpu_count()} CPUs", flush=True)
    os.makedirs(args.out, exist_ok=True)
    if args.input:
        table = in_turn(args, {e: dict(path=p, engine=e) for e, p in browsers.items()},
                        lambda b, engine: keys_and_phases(args, b, engine), ["figure", "value"])
        table.to_csv(os.path.join(args.out, "input.csv"), index=False)
        print(summarise_input(table).round(2).to_string())
    else:
        chromium = browsers["chromium"]
        table = in_turn(args, {"disable-gpu": dict(path=chromium, disable_gpu=True),
                               "swiftshader": dict(path=chromium, disable_gpu=False)},
                        lambda b, setup: frames(args, b, setup), ["period", "work", "callback"])
        table.to_csv(os.path.join(args.out, "frames.csv"), index=False)
        print(summarise_frames(table, frame_period_ms(args.native)).round(2).T.to_string())
    print(f"ended, load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
