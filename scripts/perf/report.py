#!/usr/bin/env python3
"""Figures against their targets, and the two plots, from the JSON results.

    python3 scripts/perf/report.py --results DIR --plots DIR

Reads DIR/noop.json (flakefall_bench), DIR/frame.json, DIR/profile.json and
DIR/pacing.json (scripts/perf/measure.py); prints a Markdown table of every
figure against its target (the median over the repeated runs, with the
smallest and largest in brackets) and writes
step-time.png and frame-periods.png with gnuplot.
"""

import argparse
import json
import os
import statistics
import subprocess
import tempfile

from measure import FRAME_PERIOD_MS

# Google Benchmark reports times in the benchmark's unit; these turn them into ms.
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


class Target:
    """A bound on a figure: the text the table shows and the comparison that
    judges it, made from the same numbers. digits rounds the figure first."""

    def __init__(self, low=None, high=None, unit="", digits=None, fmt="%g"):
        self.low, self.high, self.digits = low, high, digits
        unit = " " + unit if unit else ""
        if low is not None and high is not None:
            self.text = (fmt + " .. " + fmt) % (low, high) + unit
        elif high is not None:
            self.text = ("<= " + fmt) % high + unit
        else:
            self.text = (">= " + fmt) % low + unit

    def met(self, value):
        if self.digits is not None:
            value = round(value, self.digits)
        return ((self.low is None or self.low <= value)
                and (self.high is None or value <= self.high))


# Every target, once.
TARGETS = {
    "step_300": Target(high=0.06, unit="ms"),
    "per_flake_30000_over_300": Target(high=1.5),
    "resident_growth": Target(high=1024, unit="KiB"),
    "own_code": Target(high=5, unit="%"),
    "within_1ms": Target(low=99, unit="%"),
    # The shim stamps glClear a few microseconds after the program read its
    # millisecond clock, with that much jitter: judged to the microsecond.
    "period_median": Target(low=FRAME_PERIOD_MS, high=FRAME_PERIOD_MS + 0.5, unit="ms",
                            digits=3, fmt="%.1f"),
    "pacing_frames": Target(low=600, unit="frames"),
}


def load(directory, name):
    with open(os.path.join(directory, name)) as f:
        return json.load(f)


def median_row(bench, name):
    """The median aggregate of a repeated benchmark, or its only run."""
    rows = [b for b in bench["benchmarks"] if b.get("run_name", b["name"]) == name]
    for b in rows:
        if b.get("aggregate_name") == "median":
            return b
    return rows[0]


def runs_of(bench, name):
    return [b for b in bench["benchmarks"]
            if b.get("run_name", b["name"]) == name and b.get("run_type") == "iteration"]


def ms(row):
    return row["real_time"] * TO_MS[row["time_unit"]]


def spread(values, fmt):
    """The median, then the smallest and largest of the repetitions."""
    values = list(values)
    if len(values) < 2:
        return fmt % values[0]
    return (fmt + " (" + fmt + " to " + fmt + ")") % (statistics.median(values), min(values),
                                                      max(values))


def verdict(ok):
    return "met" if ok else "**missed**"


def figures(results):
    noop = load(results, "noop.json")
    frame = load(results, "frame.json")
    profile = load(results, "profile.json")
    pacing = load(results, "pacing.json")["runs"]

    lines = ["| Figure | Measured | Target | |", "|---|---|---|---|"]

    def add(figure, measured, target=None, value=None):
        """A row; with a target (a key of TARGETS), its text and its verdict
        on value."""
        text, judged = "", ""
        if target is not None:
            text, judged = TARGETS[target].text, verdict(TARGETS[target].met(value))
        lines.append("| %s | %s | %s | %s |" % (figure, measured, text, judged))

    step = {n: median_row(noop, "FieldStep/%d" % n) for n in (300, 3000, 30000)}
    steps = {n: [ms(r) for r in runs_of(noop, "FieldStep/%d" % n)] for n in step}
    per_flake = {n: step[n]["per_flake"] * 1e9 for n in step}
    add("no-op-GL step, 300 flakes", spread(steps[300], "%.4f") + " ms", "step_300",
        ms(step[300]))
    add("no-op-GL step, 3 000 flakes", spread(steps[3000], "%.3f") + " ms")
    add("no-op-GL step, 30 000 flakes", spread(steps[30000], "%.2f") + " ms")
    for n in (300, 3000, 30000):
        runs = [r["per_flake"] * 1e9 for r in runs_of(noop, "FieldStep/%d" % n)]
        add("per flake, %d flakes" % n, spread(runs, "%.0f") + " ns")
    ratio = per_flake[30000] / per_flake[300]
    add("per flake, 30 000 / 300 (of the medians)", "%.2f" % ratio,
        "per_flake_30000_over_300", ratio)
    ratio3k = per_flake[3000] / per_flake[300]
    add("per flake, 3 000 / 300 (of the medians)", "%.2f" % ratio3k)

    pieces = [("PieceRandomNext", "`RandomSource::next`"),
              ("PieceRotationMatrix", "`rotationMatrix`"),
              ("PieceMatrixMultiplyInPlace", "`Matrix4::operator*=`"),
              ("PieceFlakeCopy", "`Flake` copy (construction, copy, destruction)"),
              ("PieceFlakeRandomise", "`Flake::randomise(1016)`"),
              ("PieceFlakeDraw", "`Flake::draw`, no-op GL")]
    for name, label in pieces:
        row = median_row(noop, name)
        extra = ", %.1f vertices" % row["vertices"] if "vertices" in row else ""
        add(label, spread((ms(r) * 1e6 for r in runs_of(noop, name)), "%.1f") + " ns" + extra)

    memory = median_row(noop, "ResidentMemory/iterations:1/repeats:1")
    add("resident after 1 000 / 100 000 steps",
        "%.0f / %.0f KiB" % (memory["rss_1000_KiB"], memory["rss_100000_KiB"]))
    add("resident growth", "%.0f KiB" % memory["growth_KiB"], "resident_growth",
        memory["growth_KiB"])

    frames = runs_of(frame, "Frame/iterations:1000")
    for key, label in (("median_ms", "median"), ("p95_ms", "p95"), ("p99_ms", "p99")):
        add("real frame, %s of a repetition" % label,
            spread((r[key] for r in frames), "%.2f") + " ms")

    for key, label in (("frame_bench", "own code, frame benchmark"),
                       ("program", "own code, real program, wait left out")):
        shares = [p["own_percent"] for p in profile[key]]
        share = statistics.median(shares)
        add(label, "%.2f %% (runs: %s)" % (share, ", ".join("%.2f" % s for s in shares)),
            "own_code", share)

    def med(key):
        return statistics.median(r[key] for r in pacing)

    def runs(key, fmt):
        return spread((r[key] for r in pacing), fmt)

    add("frames within 1 ms of max(%g ms, work)" % FRAME_PERIOD_MS,
        runs("within_1ms_percent", "%.2f") + " %", "within_1ms", med("within_1ms_percent"))
    add("period, median", runs("period_median_ms", "%.4f") + " ms", "period_median",
        med("period_median_ms"))
    add("period, p95", runs("period_p95_ms", "%.2f") + " ms")
    add("period, p99", runs("period_p99_ms", "%.2f") + " ms")
    for key, label in (("median", "median"), ("p95", "p95"), ("p99", "p99")):
        add("work (clear to swap), %s" % label, runs("work_%s_ms" % key, "%.2f") + " ms")
    add("pacing runs x frames", "%d x %d" % (len(pacing), pacing[0]["frames"]), "pacing_frames",
        min(r["frames"] for r in pacing))

    context = frame["context"]
    head = ["Machine: %d CPUs at %s MHz, renderer %s (%s), load average at the frame run %s."
            % (context["num_cpus"], context["mhz_per_cpu"], context.get("gl_renderer", "?"),
               context.get("gl_version", "?"),
               " ".join("%.1f" % v for v in context.get("load_avg", []))), ""]
    return head + lines, noop, pacing


def gnuplot(script):
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def plot_steps(noop, path, scratch):
    data = os.path.join(scratch, "steps.dat")
    medians = {}
    with open(data, "w") as f:
        f.write("# flakes  step_ms  per_flake_ns\n")
        for n in (300, 3000, 30000):
            for row in runs_of(noop, "FieldStep/%d" % n):
                f.write("%d %.6f %.2f\n" % (n, ms(row), row["per_flake"] * 1e9))
            medians[n] = median_row(noop, "FieldStep/%d" % n)
    med = os.path.join(scratch, "step-medians.dat")
    with open(med, "w") as f:
        for n, row in medians.items():
            f.write("%d %.6f \"%.0f ns/flake\"\n" % (n, ms(row), row["per_flake"] * 1e9))
    base = ms(medians[300]) / 300
    gnuplot("""
set terminal pngcairo size 800,520 font ",11"
set output "{out}"
set title "Field step with no-op GL: time against flake count"
set logscale xy
set xlabel "flakes (settings.flakeCount)"
set ylabel "time of one step (ms)"
set xrange [200:50000]
set key top left
set grid
f(x) = {base} * x
plot f(x) with lines dt 2 lc rgb "#888888" title "proportional to the count, from 300", \
     "{data}" using 1:2 with points pt 7 ps 0.6 lc rgb "#1f77b4" title "repetitions", \
     "{med}" using 1:2 with linespoints pt 7 ps 1.2 lc rgb "#d62728" title "median", \
     "{med}" using 1:2:3 with labels offset 0,1.2 notitle
""".format(out=path, data=data, med=med, base=base))


def plot_periods(pacing, path, scratch):
    data = os.path.join(scratch, "periods.dat")
    work = os.path.join(scratch, "work.dat")
    with open(data, "w") as f:
        for r in pacing:
            f.writelines("%.6f\n" % p for p in r["periods_ms"])
    with open(work, "w") as f:
        for r in pacing:
            f.writelines("%.6f\n" % w for w in r["work_ms"])
    frames = sum(len(r["periods_ms"]) for r in pacing)
    gnuplot("""
set terminal pngcairo size 800,520 font ",11"
set output "{out}"
set title "Unmodified program under Xvfb: {frames} frames in {runs} runs"
set xlabel "ms (bins of 0.1 ms)"
set ylabel "frames"
set logscale y
set yrange [0.8:*]
set xrange [0:25]
set grid
set key top left
bin(x) = 0.1 * floor(x / 0.1) + 0.05
set style fill solid 0.6 noborder
set boxwidth 0.1 absolute
set arrow from {period}, graph 0 to {period}, graph 1 nohead dt 2 lc rgb "#444444"
plot "{data}" using (bin($1)):(1) smooth frequency with boxes lc rgb "#1f77b4" \
         title "period, start to next start", \
     "{work}" using (bin($1)):(1) smooth frequency with boxes fs empty lc rgb "#d62728" \
         title "own work, clear to swap return"
""".format(out=path, data=data, work=work, frames=frames, runs=len(pacing),
           period=FRAME_PERIOD_MS))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--results", required=True)
    parser.add_argument("--plots", required=True)
    args = parser.parse_args()
    lines, noop, pacing = figures(args.results)
    os.makedirs(args.plots, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        plot_steps(noop, os.path.join(args.plots, "step-time.png"), scratch)
        plot_periods(pacing, os.path.join(args.plots, "frame-periods.png"), scratch)
    text = "\n".join(lines) + "\n"
    with open(os.path.join(args.results, "summary.md"), "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
