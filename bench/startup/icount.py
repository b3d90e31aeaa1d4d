# SPDX-License-Identifier: MIT
"""Start-up in instructions: each program once under callgrind, in the same private
X server and bus as the timed runs; the probe dumps the counts at its first frame
(exec -> first frame), and the run ends once the program has settled after it
(first frame + 4 s, settled: everything that starts just after the frame, such
as the tray's registration, the profile read and what follows it, the window
icon, and a panel reading the tray's pixmaps).

Instruction counts hardly move with the machine's load, so they show a change
of a few per cent that wall-clock medians on a busy machine cannot. A run ended
at a fixed wall time would not: under callgrind the program runs some 30-50
times slower, and on a loaded machine slower again, so the later part of its
work would fall outside the count. So the end is decided by what the process
does, watched from the outside (nothing the probe counts):

  - not before MIN_AFTER_FRAME_S after the first frame;
  - with a watcher, not before the watcher has read the program's tray item;
  - then as soon as, over the last QUIET_WINDOW_S, the process's threads have
    together run or waited to run for less than QUIET_SHARE of that window;
  - at the latest CAP_S after the first frame, which marks the run as not settled.

"Waited to run" is the run-queue time of /proc/PID/task/*/schedstat: a process
that has work but gets no core on a busy machine is not idle.

GTK blinks a focused entry's text cursor for 10 s (a redraw every 0.6 s, some
0.4 M instructions each), which is not start-up work: left on, it would hold a
program busy near the quiet share for those 10 s and put a load-dependent
number of blinks into the count. The callgrind runs therefore get a config
folder of their own (XDG_CONFIG_HOME) whose only setting turns the blink off;
nothing else is read from there (a run leaves nothing in ~/.config)."""

import collections
import os
import signal
import subprocess
import tempfile
import time

import benchlib as bl

MIN_AFTER_FRAME_S = 4.0
QUIET_WINDOW_S = 1.5
QUIET_SHARE = 0.02
CAP_S = 300.0
POLL_S = 0.1
# How the figure is named wherever it is printed.
SETTLED_SPAN = "first frame + %.0f s, settled" % MIN_AFTER_FRAME_S


class BusyClock:
    """Cumulative busy time of a process (ns): time its threads ran plus time
    they sat on a run queue, summed over every thread seen, from
    /proc/PID/task/*/schedstat. A thread that ends between two readings loses
    only what it did after the last one. Where the kernel keeps no schedstat,
    the process's CPU time (utime + stime, every thread's, in clock ticks)
    stands in for it, without the run-queue part."""

    def __init__(self, pid):
        self.pid = pid
        self.last = {}
        self.total = 0
        self.has_schedstat = os.path.exists("/proc/%d/schedstat" % pid)

    def read(self):
        if not self.has_schedstat:
            return bl.proc_cpu_ticks(self.pid) * 1000000000 // bl.CLK_TCK
        now = {}
        task_dir = "/proc/%d/task" % self.pid
        for tid in os.listdir(task_dir):
            try:
                with open(os.path.join(task_dir, tid, "schedstat")) as f:
                    run_ns, wait_ns = f.read().split()[:2]
                now[tid] = int(run_ns) + int(wait_ns)
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass  # the thread ended meanwhile
        self.total += sum(v - self.last.get(tid, 0) for tid, v in now.items())
        self.last = now
        return self.total


def wait_settled(run, watcher=None):
    """Waits until `run` (past its first frame) has settled, as the module's
    comment says. Returns {"waited_s", "reason", "settled", "busy_share"}."""
    frame_ns = run.frame["ns"]
    clock = BusyClock(run.pid)
    samples = collections.deque()  # (monotonic ns, busy ns)
    item_read_s = None
    seen = []
    while True:
        if run.proc.poll() is not None:
            raise bl.BenchError("%s ended on its own after its first frame (status %s):\n%s"
                                % (run.program.name, run.proc.returncode, run.output()))
        t = time.monotonic_ns()
        try:
            busy = clock.read()
        except FileNotFoundError:
            continue  # it has just ended: the poll above says how
        samples.append((t, busy))
        while len(samples) > 1 and t - samples[1][0] >= QUIET_WINDOW_S * 1e9:
            samples.popleft()
        after_s = (t - frame_ns) / 1e9
        if watcher and item_read_s is None:
            seen += watcher.take_lines()
            if any(l.split()[:2] == ["read", str(run.pid)] for l in seen):
                item_read_s = after_s
        span_ns = t - samples[0][0]
        share = (busy - samples[0][1]) / span_ns if span_ns > 0 else 1.0
        full_window = span_ns >= QUIET_WINDOW_S * 1e9
        if (after_s >= MIN_AFTER_FRAME_S and full_window and share < QUIET_SHARE
                and (watcher is None or item_read_s is not None)):
            why = "quiet: %.1f %% busy over the last %.1f s" % (share * 100, span_ns / 1e9)
            if watcher:
                why += "; tray item read by the watcher at + %.1f s" % item_read_s
            return {"waited_s": after_s, "reason": why, "settled": True, "busy_share": share}
        if after_s >= CAP_S:
            why = "NOT SETTLED: stopped at the %.0f s cap, %.1f %% busy over the last %.1f s" % (
                CAP_S, share * 100, span_ns / 1e9)
            if watcher and item_read_s is None:
                why += ", the watcher never read its tray item"
            return {"waited_s": after_s, "reason": why, "settled": False, "busy_share": share}
        time.sleep(POLL_S)


def callgrind_total(path):
    """The total instruction count (Ir) of a callgrind output file."""
    with open(path) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise bl.BenchError("no totals in %s" % path)


def count(program, session, probe, tmp, watcher=None):
    """One callgrind run of `program` that ends once it has settled after its
    first frame. Returns (exec -> first frame, first frame -> exit, the two
    output files, the probe's frame line, how the end came: wait_settled's
    answer): the probe dumps the counts at the first frame, so the first file
    holds what came before it and the second what came after."""
    out_file = os.path.join(tmp, "callgrind.%s" % program.name)
    argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
            "--dump-instr=no", "--trace-children=no"] + program.argv
    config = os.path.join(tmp, "config-" + program.name)
    os.makedirs(os.path.join(config, "gtk-3.0"), exist_ok=True)
    with open(os.path.join(config, "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-cursor-blink = false\n")
    if watcher:
        watcher.take_lines()  # what earlier runs left
    run = bl.Running(bl.Program(program.name, argv), session, probe, timeout=180.0,
                     extra_env={"FENLO_FRAME_PROBE_EXIT_ON_SIGNAL": "1",
                                "FENLO_FRAME_PROBE_EXE": program.argv[0],
                                "XDG_CONFIG_HOME": config})
    try:
        run.wait_frame()
        end = wait_settled(run, watcher)
        os.kill(run.pid, signal.SIGUSR2)  # the probe's cue to _exit(0)
        try:
            run.proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise bl.BenchError("%s did not end on the probe's signal" % program.name)
        if run.proc.returncode != 0:
            raise bl.BenchError("%s ended with status %s, not through the probe:\n%s"
                                % (program.name, run.proc.returncode, run.output()))
    finally:
        run.stop()
    # The dump at the first frame is <file>.1; the final one, at exit, <file>.2
    # or <file> itself (valgrind's versions name it differently).
    at_frame = out_file + ".1"
    at_exit = next((f for f in (out_file + ".2", out_file) if os.path.exists(f)), None)
    if not os.path.exists(at_frame) or at_exit is None:
        raise bl.BenchError("callgrind wrote no dump at the first frame and at exit for %s "
                            "(is the probe built with valgrind/callgrind.h?):\n%s"
                            % (program.name, run.output()))
    return (callgrind_total(at_frame), callgrind_total(at_exit), (at_frame, at_exit),
            run.frame, end)


def run(ctx, out, mode, watcher=None):
    """One table for one watcher mode; returns the figures."""
    session, programs, probe = ctx["session"], ctx["programs"], ctx["probe"]
    figures = {}
    with tempfile.TemporaryDirectory(prefix="fenlo-icount-") as tmp:
        for p in programs:
            to_frame, after, _, frame, end = count(p, session, probe, tmp, watcher)
            figures[p.name] = {"to_frame": to_frame, "settled": to_frame + after,
                               "widgets": frame.get("widgets"), "end": end}
    base, subject = programs[0].name, programs[1].name
    out.write("  instructions (callgrind, one run each): exec -> first frame, and to %s\n"
              % SETTLED_SPAN)
    rows = [[p.name, "%.1f M" % (figures[p.name]["to_frame"] / 1e6),
             "%.1f M" % (figures[p.name]["settled"] / 1e6), str(figures[p.name]["widgets"])]
            for p in programs]
    rows.append(["ratio %s/%s" % (subject, base),
                 bl.fmt(bl.ratio(figures[subject]["to_frame"], figures[base]["to_frame"]), 2, "x"),
                 bl.fmt(bl.ratio(figures[subject]["settled"], figures[base]["settled"]), 2, "x"),
                 ""])
    bl.table(["program", "to first frame", "to " + SETTLED_SPAN, "widgets"], rows, out)
    for p in programs:
        out.write("  %s: ended %.1f s after its first frame (%s)\n"
                  % (p.name, figures[p.name]["end"]["waited_s"], figures[p.name]["end"]["reason"]))
    figures["to_frame_ratio"] = bl.ratio(figures[subject]["to_frame"], figures[base]["to_frame"])
    figures["settled_ratio"] = bl.ratio(figures[subject]["settled"], figures[base]["settled"])
    return figures
