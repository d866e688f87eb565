"""The measurements' own parts: the step timer writes Google Benchmark's
JSON; bench/runs.py interleaves runs and merges their repetitions with a
median row, and turns the frame timer's log into frames, each with its own
run's next start.

    bench_test.py --step-timer TOOL --runs bench/runs.py [TestCase...]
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
    return harness.load_script("runs", ARGS.runs)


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
    def test_each_round_starts_one_further_and_the_median_covers_all_rounds(self):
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
        # The programs' own aggregates are dropped: the median is over all rounds.
        self.assertEqual(merged, {"a": [("Step", 1), ("Step", 6), ("Step_median", 3.5)],
                                  "b": [("Step", 2), ("Step", 4), ("Step_median", 3)],
                                  "c": [("Step", 3), ("Step", 5), ("Step_median", 4)]})


class TestPacing(unittest.TestCase):
    def test_periods_stay_within_a_run_and_a_late_start_is_not_on_time(self):
        runs = load_runs()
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
            frames = runs.pacing(csv, 15.0)
        self.assertEqual([(r, round(p, 6), round(w, 6), bool(t)) for r, p, w, t in
                          zip(frames.run, frames.period, frames.work, frames.on_time)],
                         [(0, 15, 5, True), (0, 16.5, 5, False), (0, 16.9, 16.5, True),
                          (1, 15, 5, True)])


def main():
    global ARGS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--step-timer", required=True)
    parser.add_argument("--runs", required=True)
    ARGS, rest = parser.parse_known_args()
    # bench/runs.py needs pandas; only the step timer's case runs without it.
    if importlib.util.find_spec("pandas") is None and rest != ["TestStepTimer"]:
        harness.skip("python3-pandas is not installed (see scripts/install-test-deps)")
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
