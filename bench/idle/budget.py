# SPDX-License-Identifier: MIT
"""The idle budget: once the one-off wake-ups of a GTK 3 program are over,
fenlopc wakes not at all, in each of its three idle states (disconnected,
connected to the engine simulator, hidden in the tray).

The one-off ones (docs/performance.md, "What wakes a GTK 3 program that does
nothing"): the accessibility bridge's lease on the application's root, 16-17 s
after start, and GTK's pixel caches, 20 s after the last redraw of the page's
viewport or of the credential field (about 31 s after a fresh start, whose
cursor blinks until about 11 s). The window here opens 35 s after the first
frame, the connected line or the close, and lasts 10 s: a timer, a poll or a
periodic call of fenlopc's own that fires in any 10 s shows up as a wake-up,
and the test fails, naming the threads that woke. It counts events (voluntary
context switches), never time.

  budget.py --build DIR"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "run")
SETTLE_S = 35
STATES = (("disconnected", None, "fenlopc"), ("connected", "connected", "fenlopc-connected"),
          ("hidden in the tray", "tray", "fenlopc-tray"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        figures_file = os.path.join(tmp, "figures.json")
        proc = subprocess.run(
            ["/usr/bin/python3", RUN, "--build", os.path.abspath(args.build), "--no-build",
             "--only", "idle", "--idle-runs", "1", "--idle-settle", str(SETTLE_S),
             "--idle-seconds", "10", "--out", os.path.join(tmp, "results.txt"),
             "--json", figures_file], capture_output=True, text=True)
        print(proc.stdout, end="")
        if proc.returncode != 0:
            print(proc.stderr, end="", file=sys.stderr)
            return 1
        with open(figures_file) as f:
            idle = json.load(f)["idle"]
    failed = False
    for state, key, name in STATES:
        section = idle[key] if key else idle
        if "skipped" in section:
            print("idle budget, %s: skipped (%s)" % (state, section["skipped"]))
            continue
        p = section["programs"][name]
        verdict = "ok" if p["voluntary_median"] == 0 else "FAILED"
        failed = failed or verdict != "ok"
        print("idle budget, %s: %g wake-ups in %g s from %d s on (budget 0): %s%s"
              % (state, p["voluntary_median"], p["seconds"], SETTLE_S, verdict,
                 "; threads: " + " ".join(p["threads"]) if p["threads"] else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
