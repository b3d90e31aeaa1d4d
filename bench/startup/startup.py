# SPDX-License-Identifier: MIT
"""Start-up: exec -> first frame drawn, and peak RSS, of fenlopc against the floor.

Both programs run in the same private X server and session bus, interleaved
(floor, fenlopc, fenlopc, floor, ...), after one discarded warm-up run each, once
without and once with a StatusNotifierWatcher on the bus."""

import os
import sys
import time

import benchlib as bl

HERE = os.path.dirname(os.path.abspath(__file__))


def measure(programs, session, probe, runs, settle, watcher=None):
    """Returns {name: [Running]} for `runs` interleaved runs of each program."""
    warm_up = {}
    for p in programs:  # warm-up: caches of the X server, the bus and the HOME
        warm = bl.Running(p, session, probe)
        warm_up[p.name] = warm.wait_frame()
        warm.stop()
    if watcher:
        watcher.take_lines()
    results = {p.name: [] for p in programs}
    for i in range(runs):
        order = programs if i % 2 == 0 else list(reversed(programs))
        for p in order:
            run = bl.Running(p, session, probe)
            run.wait_frame()
            # Let what starts just after the first frame (tray registration, late
            # loading) count towards the peak, then read what the tray host saw.
            time.sleep(settle)
            run.stop()
            run.tray = None
            if watcher:
                lines = watcher.take_lines()
                run.tray = any(l.split()[1:2] == [str(run.pid)] for l in lines
                               if l.startswith("registered "))
            results[p.name].append(run)
    return results, warm_up


def report(title, programs, results, warm_up, runs, settle, out):
    out.write("\n== startup, %s ==\n" % title)
    out.write("  median of %d interleaved runs each after a warm-up run; [min..max]\n" % runs)
    header = ["program", "first frame ms", "peak RSS MiB", "RSS at frame MiB", "load ms",
              "widgets", "size", "tray item"]
    rows = []
    med = {}
    summary = {"programs": {}}
    for p in programs:
        rs = results[p.name]
        frame = [r.frame_ms() for r in rs]
        peak = [r.peak_rss_kib() / 1024 for r in rs]
        at_frame = [r.frame_rss_kib() / 1024 for r in rs]
        med[p.name] = (bl.median(frame), bl.median(peak))
        trays = [r.tray for r in rs if r.tray is not None]
        summary["programs"][p.name] = {
            "runs": len(rs), "first_frame_ms": frame, "peak_rss_mib": peak,
            "first_frame_ms_median": med[p.name][0], "peak_rss_mib_median": med[p.name][1],
            "warm_up_first_frame_ms": warm_up[p.name],
            "widgets": [int(r.frame.get("widgets", 0)) for r in rs],
            "size": [r.frame.get("size") for r in rs],
            "tray_registered": sum(trays) if trays else None}
        rows.append([
            p.name,
            "%s [%s..%s]" % (bl.fmt(bl.median(frame)), bl.fmt(min(frame)), bl.fmt(max(frame))),
            "%s [%s..%s]" % (bl.fmt(bl.median(peak)), bl.fmt(min(peak)), bl.fmt(max(peak))),
            bl.fmt(bl.median(at_frame)),
            bl.fmt(bl.median([r.load_ms() for r in rs])),
            "/".join(sorted({r.frame.get("widgets", "?") for r in rs})),
            "/".join(sorted({r.frame.get("size", "?") for r in rs})),
            ("%d/%d registered" % (sum(trays), len(trays))) if trays else "no watcher",
        ])
    bl.table(header, rows, out)
    base, subject = programs[0].name, programs[1].name
    out.write("  ratio %s/%s: first frame %s, peak RSS %s   (peak RSS = whole run: frame + %.1f s)\n"
              % (subject, base,
                 bl.fmt(bl.ratio(med[subject][0], med[base][0]), 2, "x"),
                 bl.fmt(bl.ratio(med[subject][1], med[base][1]), 2, "x"), settle))
    out.write("  warm-up runs (discarded): %s\n" % ", ".join(
        "%s %s ms" % (p.name, bl.fmt(warm_up[p.name])) for p in programs))
    summary["first_frame_ratio"] = bl.ratio(med[subject][0], med[base][0])
    summary["peak_rss_ratio"] = bl.ratio(med[subject][1], med[base][1])
    return summary


def run(ctx, out):
    """ctx: build, session, probe, programs (floor first), runs, settle, watcher modes."""
    session, programs = ctx["session"], ctx["programs"]
    summary = {}
    for mode in ctx["watcher_modes"]:
        watcher = None
        if mode == "watcher":
            try:
                watcher = bl.Helper(["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py")],
                                    session.base_env(), ready="ready")
            except bl.BenchError as e:
                out.write("\n== startup, with a StatusNotifierWatcher: skipped (%s) ==\n" % e)
                continue
        try:
            results, warm_up = measure(programs, session, ctx["probe"], ctx["runs"], ctx["settle"], watcher)
            title = ("with a StatusNotifierWatcher on the bus" if watcher
                     else "no StatusNotifierWatcher (tray falls back to XEmbed)")
            summary[mode] = report(title, programs, results, warm_up, ctx["runs"], ctx["settle"],
                                   out)
            if ctx.get("icount"):
                import icount
                summary[mode]["instructions"] = icount.run(ctx, out, mode, watcher)
        finally:
            if watcher:
                watcher.stop()
    return summary


if __name__ == "__main__":
    sys.exit("run through bench/run")
