#!/usr/bin/env -S sh -c 'PYTHONPATH="${0%/*}/../tests${PYTHONPATH:+:$PYTHONPATH}" exec python3 "$0" "$@"'
# sh puts tests/ on PYTHONPATH, for the harness, then runs this file as Python.
# No benchmark tool drives two browsers through a page's own input, or
# reads a browser's processes' CPU time while its page is hidden or frozen;
# this runs the browser tests' driver against several builds of the site,
# interleaved.
"""How long a key waits for the page's thread, how much of that thread the
page's animation-frame callbacks take, and how much CPU the browser's
processes use while the page runs, is paused, hidden and frozen, in several
builds of the site, side by side in one run, in headless Chromium and
Firefox ESR.

    bench/web_input.py --site NAME=DIR [--site NAME=DIR ...] [--runs 5]
                       [--keys 150] [--phase 3] [--engines chromium firefox]
                       [--out FILE]

Each run opens each site in a fresh browser (its animation-frame callbacks
timed), lets it run for --settle seconds, then presses a key the program
ignores (x) --keys times, 20 to 50 ms apart. A key's delay is from when the
driver sends it to when a keydown listener on the page's thread runs, both
read as the system clock (the protocol's own latency included, alike for
every build); "stamped" is from the event's timeStamp instead, which only
Chromium sets before the page's thread is free (Firefox stamps it as it
dispatches it). The share is the time in animation-frame callbacks over
that span. Then, for --phase seconds each, the page running, paused (a),
running again behind another tab (hidden) and, in Chromium, hidden and
frozen (the DevTools protocol's Page.setWebLifecycleState; Firefox has no
such call): the frames the page completed, and the CPU time of the
browser's processes (every descendant of the driver, read from /proc) as a
share of one core. The runs go
round the sites and engines in turn, so that a change of load falls on all
alike. Writes the raw figures as JSON to --out (default
build-web/perf/web-input.json) and prints the medians.
"""

import argparse
import json
import os
import statistics
import sys
import time

from harness.browser import Browser, Unavailable, default_tools, find_requirements
from harness.page import serve


TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(root):
    """User and system CPU time of root's descendants (not root), from /proc."""
    children, times = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
        times[int(entry)] = int(fields[11]) + int(fields[12])
    total, todo = 0, list(children.get(root, []))
    while todo:
        pid = todo.pop()
        total += times.get(pid, 0)
        todo.extend(children.get(pid, []))
    return total / TICKS


def phase(b, seconds):
    """(frames a second, share of a core) over the next seconds, after one
    second for the change before it (a tab opened, a key) to settle."""
    time.sleep(1.0)
    frames, cpu, start = b.frames(), cpu_seconds(b.process.pid), time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - start
    return (b.frames() - frames) / wall, (cpu_seconds(b.process.pid) - cpu) / wall


def phases(b, engine, seconds):
    result = {"running": phase(b, seconds)}
    b.key("a")
    result["paused"] = phase(b, seconds)
    b.key("a")
    b.hide()
    result["hidden"] = phase(b, seconds)
    if engine == "chromium":
        b.freeze()
        result["frozen"] = phase(b, seconds)
        b.unfreeze()
    b.show()
    return result


def measure(site, engine, path, tools, args):
    with serve(os.path.abspath(site)) as url, Browser(path, engine=engine, tools=tools) as b:
        b.open(url, timing=True)
        time.sleep(args.settle)
        delays = b.key_delays(args.keys)
        return delays, phases(b, engine, args.phase)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", action="append", required=True, metavar="NAME=DIR")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keys", type=int, default=150)
    parser.add_argument("--settle", type=float, default=2.0)
    parser.add_argument("--phase", type=float, default=3.0)
    parser.add_argument("--engines", nargs="+", default=["chromium", "firefox"])
    parser.add_argument("--tools", default=default_tools())
    parser.add_argument("--out", default=os.path.join("build-web", "perf", "web-input.json"))
    args = parser.parse_args()
    sites = [s.split("=", 1) for s in args.site]
    tools = os.path.abspath(args.tools)
    try:
        browsers = {e: find_requirements(e, tools) for e in args.engines}
    except Unavailable as exc:
        sys.exit(f"web_input.py: {exc}")

    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    load_before = os.getloadavg()
    raw = {e: {name: [] for name, _ in sites} for e in args.engines}
    for run in range(args.runs):
        for engine in args.engines:
            for name, site in sites:
                (delays, stamped, share), cpu = measure(site, engine, browsers[engine], tools,
                                                        args)
                raw[engine][name].append({"delays_ms": delays, "stamped_ms": stamped,
                                          "callback_share": share, "phases": cpu})
                print(f"run {run + 1}/{args.runs} {engine} {name}: key delay median "
                      f"{statistics.median(delays):.2f} ms (stamped "
                      f"{statistics.median(stamped):.2f}), callbacks {100 * share:.1f} %; " +
                      ", ".join(f"{p} {fps:.1f} fps {100 * core:.0f} %"
                                for p, (fps, core) in cpu.items()), flush=True)
    summary = {}
    for engine in args.engines:
        summary[engine] = {}
        for name, _ in sites:
            runs = raw[engine][name]
            delays = [d for r in runs for d in r["delays_ms"]]
            stamped = [d for r in runs for d in r["stamped_ms"]]
            shares = [r["callback_share"] for r in runs]
            summary[engine][name] = {
                "keys": len(delays),
                "key_delay_median_ms": statistics.median(delays),
                "key_delay_run_medians_ms": [statistics.median(r["delays_ms"]) for r in runs],
                "stamped_delay_median_ms": statistics.median(stamped),
                "callback_share_median": statistics.median(shares),
                "callback_share_range": [min(shares), max(shares)],
                "phases": {p: {"fps_median": statistics.median(r["phases"][p][0] for r in runs),
                               "core_share_median": statistics.median(r["phases"][p][1]
                                                                      for r in runs),
                               "core_share_range": [min(r["phases"][p][1] for r in runs),
                                                    max(r["phases"][p][1] for r in runs)]}
                           for p in runs[0]["phases"]},
            }
    result = {"date": started, "load_before": load_before, "load_after": os.getloadavg(),
              "cpus": os.cpu_count(), "sites": dict(sites), "raw": raw, "summary": summary}
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)
    print(json.dumps({"date": started, "load": [load_before, result["load_after"]],
                      "summary": summary}, indent=1))


if __name__ == "__main__":
    main()
