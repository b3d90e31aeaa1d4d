# SPDX-License-Identifier: MIT
"""Idle cost: context switches and CPU time over a window of N seconds while the
window sits idle, fenlopc and the floor side by side in the same X server.

Context switches are summed over all threads (/proc/PID/task/*/status:
voluntary_ctxt_switches = the thread slept and was woken, so an idle program
with no timers shows none); CPU is utime + stime of the process
(/proc/PID/stat). Three states: the one a fresh start gives (disconnected);
connected to the engine simulator through the fake pkexec (a build configured
as scripts/test does; skipped otherwise), with 连接 and 断开连接 pressed through
the accessibility bus by a short-lived helper (press.py); and hidden in the
tray, the window closed with a StatusNotifierWatcher on the bus."""

import json
import os
import signal
import subprocess
import sys
import time
from collections import defaultdict

import benchlib as bl

HERE = os.path.dirname(os.path.abspath(__file__))


def sample(pid):
    return bl.proc_cpu_ticks(pid), bl.proc_threads(pid)


def delta(before, after):
    """(cpu ms, voluntary, nonvoluntary, {thread name: voluntary + nonvoluntary}).
    A thread that ended within the window is gone from the second sample, with
    its counts; it woke at least once to end (an idle worker of a thread pool
    does, after its idle time), which counts as one voluntary switch."""
    cpu = (after[0] - before[0]) * 1000.0 / bl.CLK_TCK
    vol = invol = 0
    per_name = defaultdict(int)
    for tid, (name, v1, n1) in after[1].items():
        _, v0, n0 = before[1].get(tid, (name, 0, 0))
        vol += v1 - v0
        invol += n1 - n0
        per_name[name] += (v1 - v0) + (n1 - n0)
    for tid, (name, _, _) in before[1].items():
        if tid not in after[1]:
            vol += 1
            per_name[name + "(ended)"] += 1
    return cpu, vol, invol, per_name


# The press helper is an accessibility client that listens for no events. For
# such a client the toolkit's bridge (at-spi2-atk) holds every object it hands
# over (here, each one the helper walks past on its way to the button) for
# 15 s, rounded up to 16, and the lease's end wakes the program's main loop
# once: a wake-up the helper causes, which a user without one never sees. The
# connected window therefore opens no earlier than this after the helper exits.
HELPER_LEASE_S = 17.0

CONNECTED_LINE = "Server Node"  # the engine's console line that means connected
PROFILE_NAME = "测试线路"  # shown on the details view once the profile is read


def connected_unsupported(build):
    """Why the connected state cannot be measured with this build, or None."""
    fake = os.path.join(build, "sim", "fake-pkexec")
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            cache = f.read().splitlines()
    except OSError:
        return "no CMakeCache.txt in %s" % build
    if "FENLO_PKEXEC:STRING=" + fake not in cache:
        return ("the build does not start the engine through the simulators' fake pkexec "
                "(configure it as scripts/test does, e.g. --build build-test)")
    if not os.path.exists(os.path.join(build, "sim", "engine", "sbin", "quorl")):
        return "the engine simulator is not built (target quorl-sim)"
    return None


def store_profile(home):
    """A stored profile in HOME: fenlopc opens on its details view, ready to connect.
    Returns the file where the engine simulator notes its start, stops and exit."""
    record = os.path.join(home, "engine-record")
    if os.path.exists(record):
        os.unlink(record)
    os.makedirs(os.path.join(home, ".conf"), exist_ok=True)
    profile = {"success": True, "name": PROFILE_NAME, "ip": "10.1.0.2", "mask": "255.255.255.0",
               "simRecord": record, "simServerDelayMs": 200}
    with open(os.path.join(home, ".conf", "quorl.conf"), "w") as f:
        json.dump(profile, f, ensure_ascii=False)
    return record


def press(session, pid, name, label=None):
    """Presses a button through the accessibility bus from a short-lived process."""
    argv = ["/usr/bin/python3", os.path.join(HERE, "press.py"), str(pid), name]
    proc = subprocess.run(argv + ([label] if label else []),
                          env=session.base_env(), capture_output=True, text=True, timeout=60)
    if proc.returncode != 0:
        raise bl.BenchError("could not press %s: %s" % (name, proc.stderr.strip()))


def wait_output(running, text, timeout=20.0):
    end = time.monotonic() + timeout
    while text not in running.output():
        if time.monotonic() > end or running.proc.poll() is not None:
            raise bl.BenchError("%s never printed %r; output:\n%s"
                                % (running.program.name, text, running.output()[-2000:]))
        time.sleep(0.05)


def stop_engine(record):
    """Kills an engine simulator a run left behind (it holds the control port)."""
    try:
        with open(record) as f:
            lines = f.read().splitlines()
    except OSError:
        return
    starts = [l.split() for l in lines if l.startswith("start ")]
    if starts and not any(l.startswith("exit ") for l in lines):
        try:
            os.kill(int(starts[-1][-1]), signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass


def measure(ctx, programs, prepare=None, finish=None):
    """Runs the programs side by side until ctx["idle_runs"] runs count; returns
    ({name: [delta]}, runs discarded). `prepare` may return a monotonic time
    before which the window must not open; `finish` says whether a run counts."""
    session, probe = ctx["session"], ctx["probe"]
    seconds, runs, settle = ctx["idle_seconds"], ctx["idle_runs"], ctx["idle_settle"]
    results = {p.name: [] for p in programs}
    discarded = 0
    while len(results[programs[0].name]) < runs:
        if discarded > runs:
            raise bl.BenchError("%d runs discarded: the state did not hold" % discarded)
        running = [bl.Running(p, session, probe) for p in programs]
        counts = True
        try:
            for r in running:
                r.wait_frame()
            not_before = prepare(running) if prepare else None
            time.sleep(settle)
            if not_before is not None:
                time.sleep(max(0.0, not_before - time.monotonic()))
            before = [sample(r.pid) for r in running]
            time.sleep(seconds)
            after = [sample(r.pid) for r in running]
            if finish:
                counts = finish(running)
        finally:
            for r in running:
                r.stop()
        if not counts:
            discarded += 1
            continue
        for p, b, a in zip(programs, before, after):
            results[p.name].append(delta(b, a))
    return results, discarded


def report(title, since, programs, results, ctx, out):
    seconds = ctx["idle_seconds"]
    out.write("\n== %s ==\n" % title)
    out.write("  median of %d runs, both programs side by side; measured from %g s after "
              "%s\n" % (ctx["idle_runs"], ctx["idle_settle"], since))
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


def run(ctx, out):
    programs = ctx["programs"]
    seconds = ctx["idle_seconds"]
    summary = report("idle, %g s with the window idle (state after start: disconnected)" % seconds,
                     "the first frame", programs, measure(ctx, programs)[0], ctx, out)

    # Connected: fenlopc starts on a stored profile, 连接 is pressed, the engine
    # simulator comes up through the fake pkexec, and the window is measured
    # once the connected line has been read.
    why = connected_unsupported(ctx["build"])
    if why:
        out.write("\n== idle while connected ==\n  skipped: %s\n" % why)
        summary["connected"] = {"skipped": why}
        summary["tray"] = run_hidden(ctx, out)
        return summary
    floor, client = programs
    connected = bl.Program("fenlopc-connected", client.argv)
    record = store_profile(ctx["session"].home(connected.name))

    marks = {}

    def connect(running):
        app = running[1]
        # The profile stays as it is: fenlopc may still be reading it.
        if os.path.exists(record):
            os.unlink(record)
        press(ctx["session"], app.pid, "连接", PROFILE_NAME)
        helper_gone = time.monotonic()
        wait_output(app, CONNECTED_LINE)
        marks["output"] = len(app.output())
        return helper_gone + HELPER_LEASE_S

    def disconnect(running):
        """Disconnects; the run counts only when the engine stayed connected
        throughout (the control port is shared by every engine on the machine,
        so another's "stop" can end ours)."""
        app = running[1]
        held = "exitcode:" not in app.output()[marks["output"]:]
        try:
            with open(record) as f:
                held = held and not any(l.startswith(("stop ", "exit ")) for l in f)
        except OSError:
            held = False
        if held:
            mark = len(app.output())
            press(ctx["session"], app.pid, "断开连接")
            end = time.monotonic() + 10
            while "exitcode:" not in app.output()[mark:] and time.monotonic() < end:
                time.sleep(0.05)
        stop_engine(record)
        return held

    try:
        results, discarded = measure(ctx, [floor, connected], connect, disconnect)
    finally:
        stop_engine(record)
    summary["connected"] = report(
        "idle while connected, %g s (engine simulator through the fake pkexec)" % seconds,
        "the connected line (and %g s after the press helper exits)" % HELPER_LEASE_S,
        [floor, connected], results, ctx, out)
    if discarded:
        out.write("  %d more run(s) discarded: the engine did not stay connected through "
                  "the window\n" % discarded)
    summary["connected"]["discarded"] = discarded
    summary["tray"] = run_hidden(ctx, out)
    return summary


def visible_windows(session, pid):
    proc = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                          env=session.base_env(), capture_output=True, text=True)
    return proc.stdout.split()


def request_close(session, window_id):
    """WM_DELETE_WINDOW, as a title bar's close button sends it (the tests' X11 tools)."""
    code = ("import sys; sys.path.insert(0, %r); import x11; x11.request_close(%r)"
            % (os.path.join(bl.SOURCE, "tests", "e2e"), window_id))
    subprocess.run(["/usr/bin/python3", "-c", code], env=session.base_env(), check=True,
                   capture_output=True, timeout=30)


def run_hidden(ctx, out):
    """fenlopc closed to the tray: a StatusNotifierWatcher on the bus lists its
    item, its window is closed and so hidden; measured from the close."""
    floor, client = ctx["programs"]
    session = ctx["session"]
    title = "idle hidden in the tray, %g s (window closed, a StatusNotifierWatcher on the bus)"
    try:
        watcher = bl.Helper(["/usr/bin/python3",
                             os.path.join(HERE, "..", "startup", "sni_watcher.py")],
                            session.base_env(), ready="ready")
    except bl.BenchError as e:
        out.write("\n== %s ==\n  skipped: %s\n" % (title % ctx["idle_seconds"], e))
        return {"skipped": str(e)}
    hidden = bl.Program("fenlopc-tray", client.argv)

    def close(running):
        app = running[1]
        if not watcher.wait_for("registered %d " % app.pid, 20):
            raise bl.BenchError("fenlopc's tray item never registered with the watcher")
        # Until fenlopc has read the watcher's list and found its item there, a
        # close only minimises the window (here, with no window manager, it
        # stays): close again until it hides.
        end = time.monotonic() + 20
        while True:
            windows = visible_windows(session, app.pid)
            if not windows:
                return None
            if time.monotonic() > end:
                raise bl.BenchError("fenlopc's window stayed on screen after the close")
            for w in windows:
                request_close(session, w)
            hide_by = time.monotonic() + 1
            while visible_windows(session, app.pid) and time.monotonic() < hide_by:
                time.sleep(0.05)

    def still_hidden(running):
        app = running[1]
        return app.proc.poll() is None and not visible_windows(session, app.pid)

    try:
        results, discarded = measure(ctx, [floor, hidden], close, still_hidden)
    finally:
        watcher.stop()
    summary = report(title % ctx["idle_seconds"], "the close", [floor, hidden], results, ctx,
                     out)
    if discarded:
        out.write("  %d more run(s) discarded: the window did not stay hidden\n" % discarded)
    summary["discarded"] = discarded
    return summary


if __name__ == "__main__":
    sys.exit("run through bench/run")
