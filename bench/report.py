#!/usr/bin/env python3
"""Figures against their targets, and the two plots, from the results.

    bench/report.py --build BUILD --results DIR --plots DIR

Reads DIR/noop.json (flakefall_bench), DIR/frame.json, DIR/profile.json and
DIR/pacing.csv (bench/measure.py) and the frame period from the program's
settings tool in BUILD; writes DIR/summary.md, a Markdown table of every
figure (the median over the repeated runs, the smallest and largest in
brackets) against its target, and step-time.png and frame-periods.png.
"""

import argparse
import json
import os

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402

from runs import frame_period_ms, pacing, repetitions  # noqa: E402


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
    for name in ("RandomNext", "RotationMatrix", "MatrixMultiplyInPlace", "FlakeCopy",
                 "FlakeRandomise", "FlakeDraw"):
        piece = noop[noop.run_name == "Piece" + name]
        has_vertices = "vertices" in piece and piece.vertices.notna().all()
        extra = f", {piece.vertices.median():.1f} vertices" if has_vertices else ""
        add(f"`Piece{name}`", spread(piece.ms * 1e6, "%.1f", "ns") + extra)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--plots", required=True)
    args = parser.parse_args()
    period = frame_period_ms(args.build)
    lines, noop, frames = figures(args.results, period)
    os.makedirs(args.plots, exist_ok=True)
    plot(noop, frames, period, args.plots)
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.results, "summary.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
