#!/usr/bin/env python3
# Google Benchmark interleaves repetitions only inside one program, and no
# Debian tool alternates several programs' runs (hyperfine runs each
# command's runs back to back): this is the one helper the measurements
# share for that, and it hands the results to the library's own compare.py
# (package libbenchmark-tools) and to pandas.
"""Benchmark programs run in turn, round after round, side by side.

    bench/runs.py [--rounds 2] [--out DIR] NAME=COMMAND NAME=COMMAND [...]

Each COMMAND (split as the shell would) prints Google Benchmark's JSON. Writes
DIR/NAME.json with every round's repetitions and their medians, then prints
compare.py's comparison of the first two and summary() of them all.
"""

import argparse
import json
import os
import shlex
import subprocess
import sys

import pandas as pd

COMPARE = "/usr/share/benchmark/compare.py"  # Debian's libbenchmark-tools
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def frame_period_ms(build):
    """The frame period as the program's settings tool prints it."""
    tool = os.path.join(build, "tests", "tools", "settings", "flakefall_settings")
    out = subprocess.run([tool], check=True, capture_output=True, text=True).stdout
    return float(dict(line.split("\t", 1) for line in out.splitlines())["frame_period_ms"])


def on_time(period, work, frame_period):
    """Paced frames: each period within 1 ms of the frame period or, for a
    frame whose own work is longer, of that work."""
    return (period - work.clip(lower=frame_period)).abs() <= 1.0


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


def summary(paths):
    """Each benchmark of each program: the median of all repetitions, the
    fastest (a repetition on a shared machine is only ever slowed by other
    work, so the fastest is the least disturbed) and the range of the rounds'
    medians, in us; and each program against the first, of the same figures."""
    rows = pd.concat([repetitions(p).assign(program=n) for n, p in paths.items()])
    rows["us"] = rows.ms * 1e3
    by_round = rows.groupby(["run_name", "round", "program"]).us.median().unstack()
    by_program = rows.groupby(["run_name", "program"]).us
    figures = {"median": by_program.median().unstack(), "fastest": by_program.min().unstack(),
               "rounds from": by_round.groupby("run_name").min(),
               "to": by_round.groupby("run_name").max()}
    first = list(paths)[0]
    figures["ratio"] = figures["median"].div(figures["median"][first], axis=0)
    figures["ratio, fastest"] = figures["fastest"].div(figures["fastest"][first], axis=0)
    ratios = by_round.div(by_round[first], axis=0).groupby("run_name")
    figures.update({"ratio, rounds from": ratios.min(), "ratio, to": ratios.max()})
    return pd.concat(figures, axis=1).swaplevel(axis=1)[list(paths)]


def side_by_side(commands, rounds, out):
    """The commands in turn, then compare.py's comparison of the first two and
    the summary. Returns {name: path}."""
    paths = interleave(commands, rounds, out)
    compare("benchmarks", *list(paths.values())[:2])
    print(f"\nover all rounds: times in us, ratios against {list(paths)[0]}\n"
          + summary(paths).T.round(3).to_string())
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--out", default=os.path.join("build", "perf", "runs"))
    parser.add_argument("programs", nargs="+", metavar="NAME=COMMAND")
    args = parser.parse_args()
    if args.rounds < 1 or len(args.programs) < 2 or not all("=" in p for p in args.programs):
        parser.error("give two or more NAME=COMMAND, and --rounds of at least 1")
    side_by_side({name: shlex.split(command) for name, command in
                  (p.split("=", 1) for p in args.programs)}, args.rounds, args.out)


if __name__ == "__main__":
    main()
