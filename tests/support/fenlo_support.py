# SPDX-License-Identifier: MIT
"""Helpers the Python tests, benchmarks and scripts share: waiting for a
condition with a bound, starting token-sim, starting a private Xvfb, and
driving a stand-in process over its stdin while reading its stdout.

Run as a program it keeps an Xvfb for a shell script (scripts/test-session):

    python3 tests/support/fenlo_support.py xvfb [--screen WxHxD] [--log FILE]

prints the display number once the server answers and runs until it is
terminated (SIGTERM, SIGINT or SIGHUP), then stops the server and waits for
it; so the caller stops both by this program's pid.
"""

import argparse
import os
import random
import signal
import subprocess
import sys
import threading
import time


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    """The predicate's first true value, polled until `timeout` seconds have
    passed; then an AssertionError that names `what`."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def stays(predicate, seconds, interval=0.05, what="condition"):
    """Checks that `predicate` holds throughout the next `seconds` and fails at the
    first moment it does not: for what must not change after an event (a window
    that must stay shown, a status that must stay put). On a loaded machine it
    only looks less often; it never waits for something to happen."""
    end = time.monotonic() + seconds
    while True:
        if not predicate():
            raise AssertionError("no longer true: " + what)
        if time.monotonic() > end:
            return
        time.sleep(interval)


# token-sim's first line of output, once it accepts connections.
TOKEN_SIM_READY = "token-sim listening on port "


def start_token_sim(program, pki, port=0, options=(), stderr=subprocess.STDOUT):
    """Starts token-sim and returns (process, port) once it listens; port 0
    lets it pick a free one. Its standard output stays open for the caller,
    as text. Raises RuntimeError with what it printed when it does not start."""
    sim = subprocess.Popen([program, "--pki", pki, "--port", str(port)] + list(options),
                           stdout=subprocess.PIPE, stderr=stderr, text=True)
    first = sim.stdout.readline()
    if not first.startswith(TOKEN_SIM_READY) or (
            port and int(first[len(TOKEN_SIM_READY):]) != port):
        sim.kill()
        sim.wait()
        sim.stdout.close()
        raise RuntimeError("token-sim did not start: %r" % first)
    return sim, int(first[len(TOKEN_SIM_READY):])


def start_xvfb(screen="1280x800x24", log=None, env=None, attempts=40, timeout=60.0):
    """A new Xvfb on a display number no other run on the machine holds, and
    returns (process, display number) once it answers.

    Xvfb's own lock file (/tmp/.X<n>-lock) decides who holds a number: it is
    shared by every run on the machine, as is the socket /tmp/.X11-unix/X<n>,
    which some X clients (python-xlib) try before a network namespace's own
    abstract socket. A server that finds the number locked exits at once, and
    the next random number (100-999) is tried. -displayfd is not used: it
    picks a number without taking the lock.

    `log` is an open binary file for the server's output; the server runs in
    a session of its own, so Ctrl-C in a terminal does not reach it."""
    env = dict(os.environ if env is None else env)
    for _ in range(attempts):
        number = random.randrange(100, 1000)
        if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
            continue
        proc = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", screen, "-nolisten", "tcp",
                                 "-noreset"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=log if log is not None else subprocess.DEVNULL,
                                start_new_session=True)
        probe_env = dict(env, DISPLAY=":%d" % number)

        def answers():
            if proc.poll() is not None:
                return "exited"
            r = subprocess.run(["xdotool", "getdisplaygeometry"], env=probe_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return "ready" if r.returncode == 0 else None
        try:
            state = wait_for(answers, timeout, interval=0.1, what="Xvfb :%d to answer" % number)
        except AssertionError:
            state = "silent"
        if state == "ready":
            return proc, number
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    raise RuntimeError("Xvfb did not start on any of %d display numbers" % attempts)


class StandInProcess:
    """A stand-in for a peer (a panel's watcher, a notification daemon), run as
    a process of its own: commands go to its stdin one line each, its stdout
    lines are parsed into `records` as they come (on a thread of their own),
    and it ends when its stdin is closed. Subclasses say how a line reads
    (`parse`) and which record says the stand-in is ready (`ready`).

        with Subclass(argv) as s:
            s.wait_record(lambda r: ..., "what it is")
            s.send("command")
    """

    name = "the stand-in"

    def __init__(self, argv):
        self.argv = list(argv)
        self.records = []
        self._cond = threading.Condition()
        self.proc = None

    def parse(self, line):
        """The record for one stdout line (without its line end)."""
        return line

    def ready(self, record):
        """Whether `record` says the stand-in is ready to be used."""
        raise NotImplementedError

    def start(self):
        self.proc = subprocess.Popen(self.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)
        threading.Thread(target=self._pump, daemon=True).start()
        self.wait_record(self.ready, "ready")
        return self

    def _pump(self):
        for line in iter(self.proc.stdout.readline, ""):
            record = self.parse(line.rstrip("\n"))
            with self._cond:
                self.records.append(record)
                self._cond.notify_all()

    def wait_record(self, match, what, timeout=10.0):
        """The first record that `match` accepts, waiting up to `timeout`
        seconds; then an AssertionError that names `what` and all it said."""
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                for record in self.records:
                    if match(record):
                        return record
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("%s said no %s; it said %r" % (self.name, what,
                                                                        self.records))
                self._cond.wait(left)

    def send(self, line):
        """One command on the stand-in's stdin."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
        """Closes its stdin and waits for it to end (killing it after 5 s)."""
        if self.proc and self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc:
            self.proc.stdout.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def _main(argv):
    ap = argparse.ArgumentParser(prog="fenlo_support.py")
    sub = ap.add_subparsers(dest="command", required=True)
    xvfb = sub.add_parser("xvfb", help="keep a private Xvfb; prints its display number")
    xvfb.add_argument("--screen", default="1280x800x24")
    xvfb.add_argument("--log", default=None, help="file for the server's output")
    args = ap.parse_args(argv)

    def stop(*_):
        raise SystemExit(0)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, stop)
    log = open(args.log, "ab") if args.log else None
    try:
        proc, number = start_xvfb(args.screen, log)
    except RuntimeError as e:
        sys.exit(str(e))
    finally:
        if log is not None:
            log.close()
    try:
        print(number, flush=True)
        return proc.wait()
    finally:
        if proc.poll() is None:
            proc.terminate()
            proc.wait()


if __name__ == "__main__":
    sys.exit(_main(sys.argv[1:]))
