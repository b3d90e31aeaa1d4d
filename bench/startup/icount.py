# SPDX-License-Identifier: MIT
"""Start-up in instructions: each program once under callgrind, in the same private
X server and bus as the timed runs; the probe dumps the counts at its first frame
(exec -> first frame) and ends it some time after (first frame + settle, which
takes in what starts just after the frame, such as the tray's registration).

Instruction counts hardly move with the machine's load, so they show a change
of a few per cent that wall-clock medians on a busy machine cannot."""

import os
import subprocess
import tempfile

import benchlib as bl

# Wall time a callgrind run lives on after its first frame; under callgrind the
# program runs some 30-50 times slower, so this covers about what --settle
# covers in the timed runs.
SETTLE_MS = 4000


def callgrind_total(path):
    """The total instruction count (Ir) of a callgrind output file."""
    with open(path) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise bl.BenchError("no totals in %s" % path)


def count(program, session, probe, tmp, watcher=None, settle_ms=SETTLE_MS):
    """One callgrind run of `program` that ends settle_ms after its first frame.
    Returns (exec -> first frame, first frame -> exit, the two output files,
    the probe's frame line): the probe dumps the counts at the first frame, so
    the first file holds what came before it and the second what came after."""
    out_file = os.path.join(tmp, "callgrind.%s" % program.name)
    argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
            "--dump-instr=no", "--trace-children=no"] + program.argv
    run = bl.Running(bl.Program(program.name, argv), session, probe, timeout=180.0,
                     extra_env={"FENLO_FRAME_PROBE_EXIT_MS": str(settle_ms),
                                "FENLO_FRAME_PROBE_EXE": program.argv[0]})
    try:
        run.wait_frame()
        try:
            run.proc.wait(timeout=settle_ms / 1000.0 + 120)
        except subprocess.TimeoutExpired:
            raise bl.BenchError("%s did not end after its first frame" % program.name)
    finally:
        run.stop()
    if watcher:
        watcher.take_lines()
    # The dump at the first frame is <file>.1; the final one, at exit, <file>.2
    # or <file> itself (valgrind's versions name it differently).
    at_frame = out_file + ".1"
    at_exit = next((f for f in (out_file + ".2", out_file) if os.path.exists(f)), None)
    if not os.path.exists(at_frame) or at_exit is None:
        raise bl.BenchError("callgrind wrote no dump at the first frame and at exit for %s "
                            "(is the probe built with valgrind/callgrind.h?):\n%s"
                            % (program.name, run.output()))
    return (callgrind_total(at_frame), callgrind_total(at_exit), (at_frame, at_exit),
            run.frame)


def run(ctx, out, mode, watcher=None):
    """One table for one watcher mode; returns the figures."""
    session, programs, probe = ctx["session"], ctx["programs"], ctx["probe"]
    figures = {}
    with tempfile.TemporaryDirectory(prefix="fenlo-icount-") as tmp:
        for p in programs:
            to_frame, after, _, frame = count(p, session, probe, tmp, watcher)
            figures[p.name] = {"to_frame": to_frame, "settled": to_frame + after,
                               "widgets": frame.get("widgets")}
    base, subject = programs[0].name, programs[1].name
    out.write("  instructions (callgrind, one run each): exec -> first frame, and to %.0f s "
              "after it under callgrind\n" % (SETTLE_MS / 1000.0))
    rows = [[p.name, "%.1f M" % (figures[p.name]["to_frame"] / 1e6),
             "%.1f M" % (figures[p.name]["settled"] / 1e6), str(figures[p.name]["widgets"])]
            for p in programs]
    rows.append(["ratio %s/%s" % (subject, base),
                 bl.fmt(bl.ratio(figures[subject]["to_frame"], figures[base]["to_frame"]), 2, "x"),
                 bl.fmt(bl.ratio(figures[subject]["settled"], figures[base]["settled"]), 2, "x"),
                 ""])
    bl.table(["program", "to first frame", "to frame + settle", "widgets"], rows, out)
    figures["to_frame_ratio"] = bl.ratio(figures[subject]["to_frame"], figures[base]["to_frame"])
    figures["settled_ratio"] = bl.ratio(figures[subject]["settled"], figures[base]["settled"])
    return figures
