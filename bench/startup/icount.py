# SPDX-License-Identifier: MIT
"""Start-up in instructions: each program once under callgrind, in the same private
X server and bus as the timed runs, ended by the probe right at its first frame
(exec -> first frame) and again some time after it (first frame + settle, which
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


def count(program, session, probe, exit_ms, tmp, watcher=None):
    out_file = os.path.join(tmp, "callgrind.%s.%d" % (program.name, exit_ms))
    argv = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
            "--dump-instr=no", "--trace-children=no"] + program.argv
    run = bl.Running(bl.Program(program.name, argv), session, probe, timeout=180.0,
                     extra_env={"FENLO_FRAME_PROBE_EXIT_MS": str(exit_ms),
                                "FENLO_FRAME_PROBE_EXE": program.argv[0]})
    try:
        run.wait_frame()
        try:
            run.proc.wait(timeout=exit_ms / 1000.0 + 120)
        except subprocess.TimeoutExpired:
            raise bl.BenchError("%s did not end after its first frame" % program.name)
    finally:
        run.stop()
    if watcher:
        watcher.take_lines()
    if not os.path.exists(out_file):
        raise bl.BenchError("callgrind wrote nothing for %s:\n%s" % (program.name, run.output()))
    return callgrind_total(out_file), run.frame.get("widgets")


def run(ctx, out, mode, watcher=None):
    """One table for one watcher mode; returns the figures."""
    session, programs, probe = ctx["session"], ctx["programs"], ctx["probe"]
    figures = {}
    with tempfile.TemporaryDirectory(prefix="fenlo-icount-") as tmp:
        for p in programs:
            to_frame, widgets = count(p, session, probe, 0, tmp, watcher)
            settled, _ = count(p, session, probe, SETTLE_MS, tmp, watcher)
            figures[p.name] = {"to_frame": to_frame, "settled": settled, "widgets": widgets}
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
