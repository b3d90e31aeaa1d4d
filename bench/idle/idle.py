"""Idle cost: context switches and CPU time over a window of N seconds while the
window sits idle, fenlopc and the floor side by side in the same X server.

Context switches are summed over all threads (/proc/PID/task/*/status:
voluntary_ctxt_switches = the thread slept and was woken, so an idle program
with no timers shows none); CPU is utime + stime of the process
(/proc/PID/stat). The state measured is the one a fresh start gives
(disconnected); the connected state needs the engine simulator and is a later
addition (see docs/performance.md)."""

import sys
import time
from collections import defaultdict

import benchlib as bl


def sample(pid):
    return bl.proc_cpu_ticks(pid), bl.proc_threads(pid)


def delta(before, after):
    """(cpu ms, voluntary, nonvoluntary, {thread name: voluntary + nonvoluntary})."""
    cpu = (after[0] - before[0]) * 1000.0 / bl.CLK_TCK
    vol = invol = 0
    per_name = defaultdict(int)
    for tid, (name, v1, n1) in after[1].items():
        _, v0, n0 = before[1].get(tid, (name, 0, 0))
        vol += v1 - v0
        invol += n1 - n0
        per_name[name] += (v1 - v0) + (n1 - n0)
    return cpu, vol, invol, per_name


def run(ctx, out):
    session, programs, probe = ctx["session"], ctx["programs"], ctx["probe"]
    seconds, runs, settle = ctx["idle_seconds"], ctx["idle_runs"], ctx["idle_settle"]
    results = {p.name: [] for p in programs}
    for i in range(runs):
        running = [bl.Running(p, session, probe) for p in programs]
        try:
            for r in running:
                r.wait_frame()
            time.sleep(settle)
            before = [sample(r.pid) for r in running]
            time.sleep(seconds)
            after = [sample(r.pid) for r in running]
        finally:
            for r in running:
                r.stop()
        for p, b, a in zip(programs, before, after):
            results[p.name].append(delta(b, a))

    out.write("\n== idle, %g s with the window idle (state after start: disconnected) ==\n" % seconds)
    out.write("  median of %d runs, both programs side by side; measured from %g s after "
              "the first frame\n" % (runs, settle))
    header = ["program", "voluntary switches", "involuntary", "wake-ups/s", "CPU ms",
              "threads that switched (median)"]
    rows = []
    med = {}
    summary = {"programs": {}}
    for p in programs:
        rs = results[p.name]
        cpu = bl.median([r[0] for r in rs])
        vol = bl.median([r[1] for r in rs])
        invol = bl.median([r[2] for r in rs])
        names = sorted({n for r in rs for n in r[3]})
        busy = []
        for n in names:
            m = bl.median([r[3].get(n, 0) for r in rs])
            if m:
                busy.append("%s:%g" % (n, m))
        med[p.name] = (vol, cpu)
        summary["programs"][p.name] = {"runs": len(rs), "seconds": seconds,
                                       "voluntary_median": vol, "involuntary_median": invol,
                                       "cpu_ms_median": cpu, "threads": busy}
        rows.append([p.name, bl.fmt(vol, 0), bl.fmt(invol, 0), bl.fmt(vol / seconds, 2),
                     bl.fmt(cpu, 0), " ".join(busy) or "-"])
    bl.table(header, rows, out)
    base, subject = programs[0].name, programs[1].name
    out.write("  ratio %s/%s: voluntary switches %s, CPU %s (n/a where the floor is 0)\n"
              % (subject, base, bl.fmt(bl.ratio(med[subject][0], med[base][0]), 2, "x"),
                 bl.fmt(bl.ratio(med[subject][1], med[base][1]), 2, "x")))
    summary["voluntary_ratio"] = bl.ratio(med[subject][0], med[base][0])
    summary["cpu_ratio"] = bl.ratio(med[subject][1], med[base][1])
    return summary


if __name__ == "__main__":
    sys.exit("run through bench/run")
