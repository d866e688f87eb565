"""The measurements' own parts: the step timer writes Google Benchmark's
JSON; bench/runs.py interleaves runs, merges their repetitions with a
median row and sums them up side by side; bench/measure.py turns the frame
timer's log into frames, each with its own run's next start, and charges
perf's samples to their owners;
bench/web.py pairs a page's frame times and sums up the runs of its input
measurements.

    bench_test.py --step-timer TOOL --bench BENCH_FOLDER [TestCase...]
"""

import argparse
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

import harness

ARGS = None


def load_runs():
    """bench/runs.py as a module."""
    return harness.load_script("runs", os.path.join(ARGS.bench, "runs.py"))


def load_bench(name):
    """bench/NAME.py as a module, with the runs.py it imports."""
    sys.modules["runs"] = load_runs()
    return harness.load_script(name, os.path.join(ARGS.bench, name + ".py"))


class TestStepTimer(unittest.TestCase):
    def test_writes_a_row_per_repetition_in_google_benchmarks_json(self):
        out = subprocess.run([ARGS.step_timer, "2", "3"], check=True, capture_output=True,
                             text=True).stdout
        rows = json.loads(out)["benchmarks"]
        self.assertEqual([(r["name"], r["run_type"], r["repetition_index"], r["repetitions"],
                           r["iterations"], r["time_unit"]) for r in rows],
                         [("FieldStep/300", "iteration", 0, 2, 3, "us"),
                          ("FieldStep/300", "iteration", 1, 2, 3, "us"),
                          ("FieldStep/3000", "iteration", 0, 2, 3, "us"),
                          ("FieldStep/3000", "iteration", 1, 2, 3, "us")])
        self.assertTrue(all(r["real_time"] > 0 and r["cpu_time"] == r["real_time"]
                            for r in rows))


# Prints one repetition whose time is the number of runs so far, after
# noting its name in the log: the log gives the order, the times the rounds.
FAKE = """
import json, sys
log, name = sys.argv[1:]
with open(log, "a") as f:
    f.write(name + "\\n")
with open(log) as f:
    count = len(f.read().split())
print(json.dumps({"context": {"executable": name}, "benchmarks": [
    {"name": "Step", "run_name": "Step", "run_type": "iteration", "real_time": count,
     "cpu_time": count, "time_unit": "us"},
    {"name": "Step_mean", "run_name": "Step", "run_type": "aggregate", "real_time": 99,
     "cpu_time": 99, "time_unit": "us"}]}))
"""


class TestInterleavedRuns(unittest.TestCase):
    def test_each_round_starts_one_further_and_the_figures_cover_all_rounds(self):
        runs = load_runs()
        with tempfile.TemporaryDirectory() as out:
            log = os.path.join(out, "order")
            paths = runs.interleave({n: [sys.executable, "-c", FAKE, log, n] for n in "abc"},
                                    2, out)
            with open(log) as f:
                self.assertEqual(f.read().split(), ["a", "b", "c", "b", "c", "a"])
            merged = {}
            for name, path in paths.items():
                with open(path) as f:
                    merged[name] = [(r["name"], r["real_time"]) for r in json.load(f)["benchmarks"]]
            table = runs.summary(paths)
        # The programs' own aggregates are dropped: the median is over all rounds.
        self.assertEqual(merged, {"a": [("Step", 1), ("Step", 6), ("Step_median", 3.5)],
                                  "b": [("Step", 2), ("Step", 4), ("Step_median", 3)],
                                  "c": [("Step", 3), ("Step", 5), ("Step_median", 4)]})
        # b against a: medians 3 / 3.5, fastest 2 / 1, rounds 2 / 1 and 4 / 6.
        self.assertEqual(table.loc["Step", "a"][["median", "fastest", "rounds from", "to"]]
                         .round(6).tolist(), [3.5, 1, 1, 6])
        self.assertEqual(table.loc["Step", "b"].round(6).to_dict(),
                         {"median": 3, "fastest": 2, "rounds from": 2, "to": 4,
                          "ratio": round(3 / 3.5, 6), "ratio, fastest": 2.0,
                          "ratio, rounds from": round(4 / 6, 6), "ratio, to": 2.0})


class TestRunsCommandLine(unittest.TestCase):
    def test_fewer_than_two_programs_a_name_missing_or_no_round_is_refused(self):
        for args in (["a=true"], ["a=true", "true"], ["--rounds", "0", "a=true", "b=true"]):
            with self.subTest(args=args):
                run = subprocess.run([sys.executable, os.path.join(ARGS.bench, "runs.py"), *args],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 2)
                self.assertIn("give two or more NAME=COMMAND", run.stderr)


class TestPacing(unittest.TestCase):
    def test_periods_stay_within_a_run_and_a_late_start_is_not_on_time(self):
        measure = load_bench("measure")
        ms = 1000000
        # Run 0: a frame on time, one starting 1.5 ms late, one whose 16.5 ms of
        # work make its 16.9 ms period on time, and the last, with no period.
        # Run 1 starts again at 1 000 ms: no period spans the two runs.
        log = [(0, 0, 5), (0, 15, 20), (0, 31.5, 48), (0, 48.4, 53), (1, 1000, 1005),
               (1, 1015, 1020)]
        with tempfile.TemporaryDirectory() as out:
            csv = os.path.join(out, "pacing.csv")
            with open(csv, "w") as f:
                f.write("run,start_ns,swap_ns\n")
                f.writelines(f"{r},{int(a * ms)},{int(b * ms)}\n" for r, a, b in log)
            frames = measure.pacing(csv, 15.0)
        self.assertEqual([(r, round(p, 6), round(w, 6), bool(t)) for r, p, w, t in
                          zip(frames.run, frames.period, frames.work, frames.on_time)],
                         [(0, 15, 5, True), (0, 16.5, 5, False), (0, 16.9, 16.5, True),
                          (1, 15, 5, True)])


# perf script's text (comm tid, then the call chain leaf first), for the
# program "flakefall": each sample is named by its first symbol.
PERF_SCRIPT = """
flakefall 10
\t    a1 sin (/usr/lib/x86_64-linux-gnu/libm.so.6)
\t    a2 Spin::rotate (/b/flakefall)

flakefall 10
\t    b1 memcpy (/usr/lib/x86_64-linux-gnu/libc.so.6)
\t    b2 draw_arrays (/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so)

flakefall 10
\t    c1 clock_gettime ([vdso])

llvmpipe-3 12
\t    d1 memset (/usr/lib/x86_64-linux-gnu/libc.so.6)

flakefall 10
\t    e1 fgElapsedTime (/usr/lib/x86_64-linux-gnu/libglut.so.3.12.0)
\t    e2 onIdle (/b/flakefall)

flakefall 10
\t    f1 clock_gettime ([vdso])
\t    f2 displayFrame (/b/flakefall)

perf 9
\t    g1 perf_main (/usr/bin/perf)
"""


class TestProfileAttribution(unittest.TestCase):
    def test_shared_code_is_charged_to_its_caller_and_the_wait_left_out(self):
        measure = load_bench("measure")
        # Left out: perf's own sample; with the wait left out, also the bare
        # vDSO read and onIdle's clock (c, e). Counted: a and f are the
        # program's (libm's sin and the vDSO under displayFrame), b is Mesa's
        # (its memcpy), d a rasterizer thread's.
        shares = measure.attribute(PERF_SCRIPT, "flakefall", leave_out_wait=True)
        self.assertEqual((shares["samples"], shares["pacing_wait_samples_left_out"]), (4, 2))
        self.assertEqual(shares["percent"], {"program": 50.0, "GL and Mesa": 50.0})
        self.assertEqual(shares["thread_percent"],
                         {"GLUT thread": 75.0, "rasterizer threads": 25.0})
        # Kept in, the bare vDSO read has no known caller, and GLUT's clock is GLUT's.
        shares = measure.attribute(PERF_SCRIPT, "flakefall", leave_out_wait=False)
        self.assertEqual(shares["samples"], 6)
        self.assertEqual({k: round(v, 2) for k, v in shares["percent"].items()},
                         {"program": 33.33, "GL and Mesa": 33.33, "GLUT": 16.67,
                          "C library and kernel, no caller known": 16.67})


class FakeBrowser:
    def frame_times(self, frames):
        # Completed at 0, 15 and 31 ms, their callbacks started at -5, 10 and
        # 20; one callback ran 0.25 ms.
        return [0, 15, 31], [-5, 10, 20], [0.25]


class TestWebFigures(unittest.TestCase):
    def test_a_frames_period_runs_to_the_next_completion_and_its_work_from_its_start(self):
        web = load_bench("web")
        rows = web.frames(argparse.Namespace(frames=3), FakeBrowser(), "swiftshader")
        self.assertEqual(rows, [(15, 5, None), (16, 5, None), (None, None, 0.25)])

    def test_the_median_is_over_all_values_and_the_range_over_the_runs_medians(self):
        import pandas as pd  # only where the cases that need it run

        web = load_bench("web")
        table = pd.DataFrame(
            [("key delay ms", "chromium", "a", 0, v) for v in (1, 2, 9)]
            + [("key delay ms", "chromium", "a", 1, v) for v in (3, 4)]
            + [("hidden core %", "chromium", "a", run, v) for run, v in ((0, 0.5), (1, 1.5))],
            columns=["figure", "setup", "site", "run", "value"])
        summary = web.summarise_input(table)
        self.assertEqual(summary.loc[("key delay ms", "chromium", "a")].to_dict(),
                         {"median": 3, "count": 5, "runs from": 2, "to": 3.5})
        self.assertEqual(summary.loc[("hidden core %", "chromium", "a")].to_dict(),
                         {"median": 1.0, "count": 2, "runs from": 0.5, "to": 1.5})


def main():
    global ARGS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--step-timer", required=True)
    parser.add_argument("--bench", required=True)
    ARGS, rest = parser.parse_known_args()
    # bench/'s scripts need pandas and psutil; only the step timer's case runs without them.
    missing = [m for m in ("pandas", "psutil") if importlib.util.find_spec(m) is None]
    if missing and rest != ["TestStepTimer"]:
        harness.skip(f"python3-{missing[0]} is not installed (see scripts/install-test-deps)")
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
