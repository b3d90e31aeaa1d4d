# SPDX-License-Identifier: MIT
"""The start-up budget: fenlopc against the floor program, in ratios only.

Runs both programs in one private X server and session bus, without and with a
StatusNotifierWatcher on the bus, and fails when fenlopc passes a limit:

  instructions, exec -> first frame                      <= 1.25 x the floor's
  instructions, exec -> first frame + 4 s, settled       <= 1.4 x
  peak RSS over the first 5 s (median of runs)           <= 1.15 x

and when GIO's TLS backend is loaded within those 5 s (it belongs to the first
token request, which a start does not make). Instructions come from one
callgrind run of each program (they hardly move with the machine's load); the
RSS from native runs, interleaved. "Settled" means the callgrind run goes on
after the frame until the program has done its start-up work and gone quiet
(at least 4 s; icount.py says how that is decided), so the count does not
depend on how fast a loaded machine gets through that work; a run that does
not settle fails the budget. On a failure it prints the figures and the ten
costliest functions (inclusive) of fenlopc's run, before and after the first
frame, so whoever passed the budget sees where.

  budget.py --build DIR [--keep DIR] [--rss-runs N]"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]

import benchlib as bl  # noqa: E402
import icount  # noqa: E402

LIMITS = {"to_frame": 1.25, "settled": 1.4, "rss": 1.15}
RSS_SECONDS = 5.0
# Mapped only once GIO's TLS backend is loaded (glib-networking's GnuTLS module).
TLS_BACKEND = "libgiognutls.so"


# Frames every run passes through (the entry, GLib's dispatch and signal
# machinery, unnamed addresses): they top any inclusive list and say nothing.
PASSED_THROUGH = re.compile(
    r"\?\?\?:0x|\(below main\)|__libc_start|:main\b|_dl_start|_dl_sysdep_start|"
    r"g_application_run|g_main_context_|g_main_loop_run|g_signal_emit|g_closure_invoke|"
    r"g_cclosure_marshal|_g_closure_|gtk_main_do_event|_gtk_marshal|g_idle_dispatch|"
    r"g_timeout_dispatch|g_source_callback|gdk_event_source_dispatch|_gdk_event_emit")


ANNOTATED = re.compile(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*\S)\s*$")


def inclusive(path):
    """[(cost, function)] of a callgrind file, inclusive, costliest first, one
    entry per function (lines without an object are inlined code's share of a
    function listed with its object), without the frames every run passes
    through."""
    proc = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--auto=no",
                           "--threshold=100", path], capture_output=True, text=True)
    rows, seen_header = [], False
    for line in proc.stdout.splitlines():
        if "file:function" in line:
            seen_header = True
            continue
        m = ANNOTATED.match(line) if seen_header else None
        if m and " [" in line and not PASSED_THROUGH.search(line):
            rows.append((int(m.group(1).replace(",", "")), m.group(2)))
    return rows


def costliest(path, own_dir, n=10):
    """The n costliest functions of a callgrind file (inclusive), and the n
    costliest of the program's own code (objects under own_dir), as lines."""
    rows = inclusive(path)
    if not rows:
        return ["(callgrind_annotate gave nothing for %s)" % path], []
    line = lambda row: "%8.1f M  %s" % (row[0] / 1e6, row[1])
    own = [r for r in rows if "[" + own_dir in r[1]]
    return [line(r) for r in rows[:n]], [line(r) for r in own[:n]]


def rss_runs(programs, session, probe, runs):
    """Peak RSS (KiB) of each program's first RSS_SECONDS, `runs` interleaved
    native runs each, and whether any run had mapped the TLS backend."""
    peaks = {p.name: [] for p in programs}
    tls = {p.name: False for p in programs}
    for i in range(runs):
        for p in (programs if i % 2 == 0 else list(reversed(programs))):
            run = bl.Running(p, session, probe, timeout=60.0)
            try:
                run.wait_frame()
                left = RSS_SECONDS - (time.monotonic_ns() - run.t0) / 1e9
                if left > 0:
                    time.sleep(left)
                with open("/proc/%d/maps" % run.pid) as f:
                    tls[p.name] = tls[p.name] or TLS_BACKEND in f.read()
            finally:
                run.stop()
            peaks[p.name].append(run.peak_rss_kib())
    return peaks, tls


def measure_mode(mode, session, programs, probe, tmp, rss_count):
    watcher = None
    if mode == "watcher":
        watcher = bl.Helper(["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py")],
                            session.base_env(), ready="ready")
    try:
        for p in programs:  # warm-up: the X server's, the bus's and the HOME's first costs
            warm = bl.Running(p, session, probe, timeout=60.0)
            try:
                warm.wait_frame()
            finally:
                warm.stop()
        figures = {}
        for p in programs:
            mode_tmp = os.path.join(tmp, mode)
            os.makedirs(mode_tmp, exist_ok=True)
            to_frame, after, files, _, end = icount.count(p, session, probe, mode_tmp,
                                                           watcher)
            figures[p.name] = {"to_frame": to_frame, "settled": to_frame + after,
                               "files": files, "end": end}
        peaks, tls = rss_runs(programs, session, probe, rss_count)
        for p in programs:
            figures[p.name]["rss"] = bl.median(peaks[p.name])
            figures[p.name]["rss_runs"] = peaks[p.name]
            figures[p.name]["tls"] = tls[p.name]
        return figures
    finally:
        if watcher:
            watcher.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", required=True)
    ap.add_argument("--keep", help="copy the callgrind files here")
    ap.add_argument("--rss-runs", type=int, default=3)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    bundle = os.path.join(build, "bundle")
    probe = os.path.join(build, "bench", "startup", "libfenlo-frame-probe.so")
    floor = os.path.join(build, "bench", "startup", "fenlo-bench-floor")
    icon = os.path.join(bundle, "assets", "app_icon.png")
    programs = [bl.Program("floor", [floor, icon]),
                bl.Program("fenlopc", [os.path.join(bundle, "fenlopc")])]
    for path in (probe, floor, icon, programs[1].argv[0]):
        if not os.path.exists(path):
            sys.exit("budget: %s is missing; build it" % path)

    out = sys.stdout
    failures = []
    started = time.monotonic()
    out.write("machine: %s\n" % bl.machine_summary())
    out.flush()
    with bl.Session() as session, tempfile.TemporaryDirectory(prefix="fenlo-budget-") as tmp:
        for mode, title in (("none", "no StatusNotifierWatcher"),
                            ("watcher", "a StatusNotifierWatcher on the bus")):
            f = measure_mode(mode, session, programs, probe, tmp, args.rss_runs)
            floor_f, app = f["floor"], f["fenlopc"]
            rows, broken = [], []
            for key, label, unit in (("to_frame", "instructions, exec -> first frame", 1e6),
                                     ("settled", "instructions, exec -> "
                                      + icount.SETTLED_SPAN, 1e6),
                                     ("rss", "peak RSS, first %.0f s (MiB, median)"
                                      % RSS_SECONDS, 1024)):
                r = bl.ratio(app[key], floor_f[key])
                ok = r is not None and r <= LIMITS[key]
                rows.append([label, "%.1f" % (floor_f[key] / unit), "%.1f" % (app[key] / unit),
                             bl.fmt(r, 3, "x"), "<= %.2fx" % LIMITS[key],
                             "ok" if ok else "OVER"])
                if not ok:
                    broken.append("%s %s, limit %.2fx" % (label, bl.fmt(r, 3, "x"), LIMITS[key]))
            out.write("\n== start-up budget, %s ==\n" % title)
            bl.table(["figure", "floor", "fenlopc", "ratio", "limit", ""], rows, out)
            for name in ("floor", "fenlopc"):
                end = f[name]["end"]
                out.write("  %s's callgrind run ended %.1f s after its first frame (%s)\n"
                          % (name, end["waited_s"], end["reason"]))
                if not end["settled"]:
                    broken.append("%s did not settle after its first frame" % name)
            out.write("  RSS runs (KiB): floor %s, fenlopc %s\n"
                      % (floor_f["rss_runs"], app["rss_runs"]))
            if app["tls"]:
                broken.append("TLS backend loaded at start")
                out.write("  OVER: fenlopc had %s mapped %.0f s after start: GIO's TLS backend "
                          "belongs to the first token request\n" % (TLS_BACKEND, RSS_SECONDS))
            if broken:
                failures += ["%s (%s)" % (b, title) for b in broken]
                for i, part in enumerate(("exec -> first frame", "first frame -> settled")):
                    top, own = costliest(app["files"][i], build)
                    out.write("  fenlopc, %s: the ten costliest functions, inclusive (entry and "
                              "dispatch frames left out):\n" % part)
                    for line in top:
                        out.write("    " + line + "\n")
                    out.write("  ... and the ten costliest of its own code:\n")
                    for line in own:
                        out.write("    " + line + "\n")
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                for name in ("floor", "fenlopc"):
                    for i, path in enumerate(f[name]["files"]):
                        shutil.copy(path, os.path.join(
                            args.keep, "callgrind.%s.%s.%s" % (mode, name,
                                                                ("frame", "after")[i])))
    out.write("\n%.0f s; load average at the end %s\n"
              % (time.monotonic() - started, " ".join("%.2f" % l for l in os.getloadavg())))
    if failures:
        out.write("FAILED: %s\n" % "; ".join(failures))
        return 1
    out.write("within budget\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
