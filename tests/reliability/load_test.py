"""The real program with every core busy, under a private Xvfb.

    load_test.py --program PATH --shim LIBRARY [--frames N] [--busy N]

Starts one busy loop per core (processes of its own, stopped at the end
whatever happens), then the program with the frame-timing library preloaded.
The animation must keep drawing: the picture keeps changing and the timed
frames all arrive. The achieved frame period is reported, not judged: the
idle callback holds frames to at least 15 ms and a loaded machine may make
them longer.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import harness
from harness import STEP_TIMEOUT, Failure

SKIP = 60  # frames left out at the start, while the window settles


class Load:
    """n processes that spin until stopped."""

    def __init__(self, n):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                       stdin=subprocess.DEVNULL,
                                       preexec_fn=harness.die_with_parent)
                      for _ in range(n)]

    def cpu_seconds(self):
        total = 0
        for p in self.procs:
            try:
                with open(f"/proc/{p.pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])  # utime, stime
            except OSError:
                pass
        return total / os.sysconf("SC_CLK_TCK")

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
        for p in self.procs:
            p.wait()


def read_frames(path):
    """(start, swap) pairs in seconds, and the start of the frame after."""
    with open(path) as f:
        rows = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
    frames = [(a / 1e9, b / 1e9) for a, b in rows[:-1]]
    return frames, rows[-1][0] / 1e9


def run(args):
    busy = args.busy or len(os.sched_getaffinity(0))
    print(f"load: {busy} busy processes, {args.frames} frames timed", flush=True)
    folder = tempfile.TemporaryDirectory(prefix="flakefall-load-")
    log = os.path.join(folder.name, "pacing")
    load = Load(busy)
    try:
        # Wait until the loops really run: they have used a second of CPU each.
        harness.wait_until(lambda: load.cpu_seconds() >= busy, STEP_TIMEOUT,
                            what="the busy loops to start")
        env = {"LD_PRELOAD": os.path.abspath(args.shim), "FLAKEFALL_PACING_LOG": log,
               "FLAKEFALL_PACING_SKIP": str(SKIP),
               "FLAKEFALL_PACING_FRAMES": str(args.frames)}
        with harness.Session(os.path.abspath(args.program), env=env,
                              window_timeout=120) as s:
            s.focus()
            # Still drawing: a few pictures in a row, each different from the last.
            shot = s.screenshot()
            for _ in range(5):
                shot = s.wait_for_change(shot, STEP_TIMEOUT)
            # Every timed frame arrives; allow a second a frame on a crawling machine.
            harness.wait_until(lambda: os.path.exists(log), max(120, args.frames),
                                interval=0.2, what=f"{args.frames} timed frames")
            for _ in range(3):
                shot = s.wait_for_change(shot, STEP_TIMEOUT)
            cpu = load.cpu_seconds()
            load.stop()
            s.key("q")
            status = s.wait_exit(STEP_TIMEOUT)
            if status != 255:
                raise Failure(f"exit status {status}, expected 255")
    finally:
        load.stop()

    frames, after = read_frames(log)
    folder.cleanup()
    starts = [f[0] for f in frames] + [after]
    periods = [1e3 * (b - a) for a, b in zip(starts, starts[1:])]
    drawing = [1e3 * (swap - start) for start, swap in frames]
    periods_sorted = sorted(periods)
    p95 = periods_sorted[int(0.95 * (len(periods) - 1))]
    print(f"load: frame period under load: mean {statistics.fmean(periods):.2f} ms, "
          f"median {statistics.median(periods):.2f} ms, 95th percentile {p95:.2f} ms, "
          f"longest {max(periods):.2f} ms ({1e3 / statistics.fmean(periods):.1f} frames/s)",
          flush=True)
    print(f"load: drawing time a frame: mean {statistics.fmean(drawing):.2f} ms, "
          f"longest {max(drawing):.2f} ms; the busy loops used {cpu:.0f} CPU seconds",
          flush=True)
    print("load: passed; the picture kept changing, exit status 255", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--shim", required=True, help="the frame-timing preload library")
    parser.add_argument("--frames", type=int, default=400)
    parser.add_argument("--busy", type=int, default=0, help="busy processes (default: cores)")
    args = parser.parse_args()
    try:
        run(args)
    except harness.ToolMissing as exc:
        harness.skip(str(exc))
    except (Failure, harness.HarnessTimeout, harness.HarnessError) as exc:
        print(f"load: FAILED: {exc}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
