# SPDX-License-Identifier: MIT
"""Shared pieces of the benchmarks: a private X server and session bus, GUI
programs started with the first-frame probe, /proc readers, medians and tables.
Runs under /usr/bin/python3 (Debian's, with gi)."""

import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
CLK_TCK = os.sysconf("SC_CLK_TCK")


class BenchError(RuntimeError):
    pass


# ---------------------------------------------------------------- statistics

def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def fmt(value, digits=1, suffix=""):
    if value is None:
        return "n/a"
    return ("%." + str(digits) + "f%s") % (value, suffix)


def table(header, rows, out):
    """Prints rows (lists of strings) under header, columns padded to fit."""
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    for r in [header] + rows:
        out.write("  " + "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip() + "\n")


class Tee:
    """Writes to stdout and to a file."""

    def __init__(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.file = open(path, "w")

    def write(self, text):
        sys.stdout.write(text)
        sys.stdout.flush()
        self.file.write(text)
        self.file.flush()

    def close(self):
        self.file.close()


# ---------------------------------------------------------------- /proc

def proc_cpu_ticks(pid):
    """utime + stime of the whole process, in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def proc_threads(pid):
    """{tid: (name, voluntary, nonvoluntary)} for every thread of the process."""
    threads = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            name, vol, invol = "?", 0, 0
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key == "Name":
                        name = value.strip()
                    elif key == "voluntary_ctxt_switches":
                        vol = int(value)
                    elif key == "nonvoluntary_ctxt_switches":
                        invol = int(value)
            threads[int(tid)] = (name, vol, invol)
        except FileNotFoundError:
            pass  # the thread ended meanwhile
    return threads


def proc_status_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


# ---------------------------------------------------------------- session

class Session:
    """A private Xvfb (kept across runs: -noreset) and a private session bus."""

    def __init__(self, screen="1280x800x24"):
        self.screen = screen
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="fenlo-bench-")
        self.display = None
        self.bus = None

    def __enter__(self):
        try:
            self.display = ":" + self._start_reporting(
                ["Xvfb", "-displayfd", "{fd}", "-screen", "0", self.screen, "-noreset",
                 "-nolisten", "tcp"], "Xvfb")
            self.bus = self._start_reporting(
                ["dbus-daemon", "--session", "--nofork", "--print-address={fd}"], "dbus-daemon")
            self._pointer_to_corner()
        except Exception:
            self.__exit__(None, None, None)
            raise
        return self

    def _pointer_to_corner(self):
        """Xvfb puts the pointer in the middle of the screen, where a centred
        window (fenlopc's) opens under it and a window at the origin (the
        floor's) does not: the one under it gets a crossing event and GTK sets
        up its tooltips for it. In the bottom-right corner it is over neither."""
        width, height = (int(v) for v in self.screen.split("x")[:2])
        subprocess.run(["xdotool", "mousemove", str(width - 1), str(height - 1)],
                       env=self.base_env(), check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _start_reporting(self, argv, what):
        r, w = os.pipe()
        argv = [a.replace("{fd}", str(w)) for a in argv]
        proc = subprocess.Popen(argv, pass_fds=(w,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=self.base_env(),
                                start_new_session=True)
        os.close(w)
        self.procs.append(proc)
        line = read_line(r, 20.0)
        os.close(r)
        if not line:
            raise BenchError("%s did not start" % what)
        return line.strip()

    def base_env(self):
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "LD_PRELOAD",
                            "AT_SPI_BUS_ADDRESS", "GTK_MODULES", "SESSION_MANAGER")}
        runtime_dir = os.path.join(self.tmp, "runtime")
        os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
        env.update({"XDG_RUNTIME_DIR": runtime_dir, "GDK_BACKEND": "x11", "LANG": "C.UTF-8"})
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def home(self, name):
        """A persistent temporary HOME for one program (caches survive between its runs)."""
        path = os.path.join(self.tmp, "home-" + name)
        os.makedirs(path, exist_ok=True)
        return path

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            stop_process(proc)
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False


def read_line(fd, timeout):
    """Reads one line from a raw fd within timeout seconds; '' on EOF or timeout."""
    data = b""
    end = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 1)
        if not chunk:
            break
        data += chunk
    return data.decode("utf-8", "replace")


def stop_process(proc, grace=2.0):
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Helper:
    """A long-lived helper process whose stdout lines are collected."""

    def __init__(self, argv, env, ready=None, timeout=15.0):
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._pump, daemon=True).start()
        if ready and not self.wait_for(ready, timeout):
            err = self.proc.stderr.read() if self.proc.poll() is not None else ""
            self.stop()
            raise BenchError("%s did not say %r: %s" % (argv[-1], ready, err.strip()))

    def _pump(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_for(self, text, timeout):
        end = time.monotonic() + timeout
        with self.cond:
            while not any(text in l for l in self.lines):
                left = end - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return False
                self.cond.wait(min(left, 0.2))
            return True

    def take_lines(self):
        with self.cond:
            lines, self.lines = self.lines, []
        return lines

    def stop(self):
        stop_process(self.proc)


# ---------------------------------------------------------------- GUI programs

class Program:
    """A GUI program under test: a name, its command line and a HOME of its own."""

    def __init__(self, name, argv):
        self.name = name
        self.argv = argv


class Running:
    """One run of a Program with the first-frame probe preloaded."""

    def __init__(self, program, session, probe, timeout=30.0, extra_env=None):
        self.program = program
        self.timeout = timeout
        self.log = tempfile.TemporaryFile()
        r, w = os.pipe()
        env = session.base_env()
        env.update({"HOME": session.home(program.name), "LD_PRELOAD": probe,
                    "FENLO_FRAME_PROBE_FD": str(w)})
        env.update(extra_env or {})
        self.t0 = time.monotonic_ns()
        self.proc = subprocess.Popen(program.argv, env=env, pass_fds=(w,),
                                     stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        os.close(w)
        self.fd = r
        self.pid = self.proc.pid
        self.load_ns = None
        self.frame = None  # dict from the probe's frame line
        self.rusage = None

    def wait_frame(self):
        """Waits for the probe's frame line; returns exec -> first frame in ms."""
        end = time.monotonic() + self.timeout
        while self.frame is None:
            line = read_line(self.fd, max(0.0, end - time.monotonic()))
            if not line:
                self.stop()
                raise BenchError("%s drew no frame within %.0f s; output:\n%s" %
                                 (self.program.name, self.timeout, self.output()))
            words = line.split()
            if words[0] == "load":
                self.load_ns = int(words[1])
            elif words[0] == "frame":
                self.frame = {"ns": int(words[1])}
                for w in words[2:]:
                    key, _, value = w.partition("=")
                    self.frame[key] = value
        return self.frame_ms()

    def frame_ms(self):
        return (self.frame["ns"] - self.t0) / 1e6 if self.frame else None

    def load_ms(self):
        return (self.load_ns - self.t0) / 1e6 if self.load_ns else None

    def frame_rss_kib(self):
        return int(self.frame["hwm_kib"]) if self.frame else None

    def output(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def stop(self):
        """Kills the program and collects its resource usage (ru_maxrss in KiB)."""
        if self.rusage is None:
            if self.proc.returncode is None:
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                _, status, self.rusage = os.wait4(self.pid, 0)
                self.proc.returncode = -signal.SIGKILL
            os.close(self.fd)
        return self.rusage

    def peak_rss_kib(self):
        return self.rusage.ru_maxrss if self.rusage else None


def machine_summary():
    model = "?"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    u = os.uname()
    load = " ".join("%.2f" % l for l in os.getloadavg())
    mem = proc_meminfo_total_mib()
    return "%s %s, %s, %d cores, %s MiB RAM, load average at start %s" % (
        u.sysname, u.release, model, os.cpu_count(), mem, load)


def proc_meminfo_total_mib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) // 1024
    return "?"


def git_head():
    try:
        return subprocess.run(["git", "-C", SOURCE, "log", "-1", "--format=%h %s"],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "?"
