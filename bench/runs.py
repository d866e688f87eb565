#!/usr/bin/env python3
# Google Benchmark interleaves repetitions only inside one program, and no
# Debian tool alternates several programs' runs (hyperfine runs each
# command's runs back to back): this is the one helper the measurements
# share for that, and it hands the results to the library's own compare.py
# (package libbenchmark-tools) and to pandas.
"""Interleaved runs of benchmarks that print Google Benchmark's JSON, and the
program's own settings. As a program: the field step of this build against
another build, side by side in one run.

    bench/runs.py BASE_BUILD [BUILD] [--rounds 2] [--repetitions 5] [--cpu 2]

Runs each build's flakefall_bench (the steps and the floor kernel), pinned
to one CPU, round after round with the first build alternating; writes
BUILD/perf/ab/{base,this}.json and prints compare.py's comparison of the
builds, then this build's step against its floor kernel, then the median
and fastest repetition of each and the per-flake cost at 30 000 flakes
against 300. Each program warms its fields up first, so a round takes
minutes.
"""

import argparse
import json
import os
import subprocess
import sys

import pandas as pd

COMPARE = "/usr/share/benchmark/compare.py"  # Debian's libbenchmark-tools
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def settings(build):
    """The program's settings as its settings tool prints them (name -> text)."""
    tool = os.path.join(build, "tests", "tools", "settings", "flakefall_settings")
    out = subprocess.run([tool], check=True, capture_output=True, text=True).stdout
    return dict(line.split("\t", 1) for line in out.splitlines())


def frame_period_ms(build):
    return float(settings(build)["frame_period_ms"])


def on_time(period, work, frame_period):
    """Paced frames: each period within 1 ms of the frame period or, for a
    frame whose own work is longer, of that work."""
    return (period - work.clip(lower=frame_period)).abs() <= 1.0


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


def medians(rows):
    """A median aggregate row per benchmark of these iteration rows, as the
    library writes one, so that compare.py shows the median of all rounds."""
    return [{"name": name + "_median", "run_name": name, "run_type": "aggregate",
             "aggregate_name": "median", "repetitions": len(group), "threads": 1,
             "iterations": len(group), "real_time": group.real_time.median(),
             "cpu_time": group.cpu_time.median(), "time_unit": group.time_unit.iloc[0]}
            for name, group in pd.DataFrame(rows).groupby("run_name", sort=False)]


def turns(names, rounds):
    """(round, name): every name once a round, each round starting one further
    along the list, so that a change of load falls on all alike."""
    names = list(names)
    for r in range(rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            yield r, name


def interleave(commands, rounds, out):
    """commands: {name: argv}, each printing Google Benchmark's JSON, run in
    turns; writes out/NAME.json with every round's repetitions, each with its
    round, and their medians. Returns {name: path}."""
    docs = {}
    os.makedirs(out, exist_ok=True)
    for r, name in turns(commands, rounds):
        text = subprocess.run(commands[name], check=True, stdout=subprocess.PIPE,
                              text=True).stdout
        doc = json.loads(text)
        merged = docs.setdefault(name, {"context": doc["context"], "benchmarks": []})
        merged["benchmarks"] += [dict(b, round=r) for b in doc["benchmarks"]
                                 if b.get("run_type", "iteration") == "iteration"]
        print(f"round {r + 1}/{rounds} {name}: done, load {os.getloadavg()[0]:.1f}", flush=True)
    paths = {}
    for name, doc in docs.items():
        doc["benchmarks"] += medians(doc["benchmarks"])
        paths[name] = os.path.join(out, name + ".json")
        with open(paths[name], "w") as f:
            json.dump(doc, f, indent=1)
    return paths


def repetitions(path):
    """The iteration rows of a Google Benchmark JSON file, with their time in ms."""
    with open(path) as f:
        rows = pd.DataFrame(json.load(f)["benchmarks"])
    rows = rows[rows.run_type == "iteration"].copy()
    rows["ms"] = rows.real_time * rows.time_unit.map(TO_MS)
    return rows


def compare(*args):
    """compare.py, its aggregates only (the repetitions still make its U test)."""
    if not os.path.exists(COMPARE):
        sys.exit(f"runs.py: no {COMPARE}: install libbenchmark-tools and python3-scipy")
    subprocess.run([sys.executable, COMPARE, "--no-color", "-a", *args], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("base")
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=2)
    args = parser.parse_args()
    if args.rounds < 1 or args.repetitions < 1:
        parser.error("--rounds and --repetitions must be at least 1")
    builds = {"base": args.base, "this": args.build}
    for b in builds.values():
        if not os.access(os.path.join(b, "bench", "flakefall_bench"), os.X_OK):
            parser.error(f"no {b}/bench/flakefall_bench")
    paths = interleave({name: ["taskset", "-c", str(args.cpu),
                               os.path.join(b, "bench", "flakefall_bench"),
                               "--benchmark_filter=^(FieldStep|FloorStep)/",
                               f"--benchmark_repetitions={args.repetitions}",
                               "--benchmark_enable_random_interleaving=true",
                               "--benchmark_format=json"] for name, b in builds.items()},
                       args.rounds, os.path.join(args.build, "perf", "ab"))
    compare("benchmarks", paths["base"], paths["this"])
    compare("filters", paths["this"], "FieldStep", "FloorStep")
    rows = pd.concat([repetitions(p).assign(build=n) for n, p in paths.items()])
    rows["flakes"] = rows.run_name.str.split("/").str[1].astype(int)
    rows["step"] = rows.run_name.str.split("/").str[0]
    # A repetition on a shared machine is only ever slowed by other work: the
    # fastest is the least disturbed, so both are given.
    table = rows.groupby(["build", "step", "flakes"]).ms.agg(["median", "min"]) * 1e3
    print("\nstep in us, over all rounds\n" + table.round(1).to_string())
    per_flake = table.div(table.index.get_level_values("flakes"), axis=0)
    ratio = per_flake.xs(30000, level="flakes") / per_flake.xs(300, level="flakes")
    print("\nper-flake cost at 30 000 flakes against 300\n" + ratio.round(3).to_string())


if __name__ == "__main__":
    main()
