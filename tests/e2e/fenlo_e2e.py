# SPDX-License-Identifier: MIT
"""Drives the real fenlopc as a user would: starts it with a private HOME,
reads its standard output, finds its widgets on the accessibility bus and its
window on the X server, and takes screenshots."""

import inspect
import json
import os
import shutil
import subprocess
import tempfile
import sys
import threading
import time

# Everything here needs a display and a session bus of its own (and, for the
# fixed ports of the test build, a network namespace): say how to get them
# rather than fail later with a puzzling time-out.
# (The desktop tests start their own displays: tests/e2e/desktop-session.)
_MISSING = [name for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS") if not os.environ.get(name)
            and not (name == "DISPLAY" and os.environ.get("FENLO_DESKTOP_SESSION"))]
if _MISSING:
    sys.exit("%s not set: these tests run in a private test session; run them with "
             "`scripts/test -R NAME` or, in a build, `../scripts/test-session ctest -R NAME`"
             % " and ".join(_MISSING))

import pyatspi  # noqa: E402  (after the check: it connects to the session bus)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fenlo_support import stays, wait_for  # noqa: E402,F401  (the tests import them from here)

BUILD = os.environ.get("FENLO_BUILD", os.path.join(os.path.dirname(__file__), "../../build"))
BUNDLE = os.environ.get("FENLO_BUNDLE", os.path.join(BUILD, "bundle"))
SHOTS = os.environ.get("FENLO_SHOTS", os.path.join(BUILD, "shots"))

# Values no run may ever print: the secret members token-sim puts in every
# profile it hands out. Credentials typed into the screen join them per App.
SIM_SECRETS = ("c2ltLXNlY3JldC1rZXk=", "sim-engine-password")
# What starts a sanitizer report (UBSan, ASan, LeakSanitizer).
SANITIZER_MARKS = ("runtime error: ", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer")
# How much of the program's output a failure shows.
TAIL_LINES = 40


class App:
    """One running fenlopc process."""

    def __init__(self, args=(), home=None, env=None, program=None, secrets=(), wrapper=()):
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="fenlo-home-")
        self.args = list(args)
        self.program = program or os.path.join(BUNDLE, "fenlopc")
        self.extra_env = env or {}
        # A command the program runs under, e.g. valgrind; it must keep the process
        # id (run the program in its own process), as the accessibility and X11
        # look-ups find the program by it.
        self.wrapper = list(wrapper)
        self.proc = None
        self.lines = []
        self.err_lines = []
        # The bytes as written, for checks that decoding would hide.
        self.raw = {"stdout": bytearray(), "stderr": bytearray()}
        self._cond = threading.Condition()
        self.secrets = set(SIM_SECRETS) | set(secrets)
        self._pumps = []

    # -- process --
    def start(self):
        env = dict(os.environ)
        env.update({"HOME": self.home, "NO_AT_BRIDGE": "0", "GTK_A11Y": "atspi"})
        env.update(self.extra_env)
        self.proc = subprocess.Popen(self.wrapper + [self.program] + self.args,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self._pumps = []
        for stream, sink, raw in ((self.proc.stdout, self.lines, self.raw["stdout"]),
                                  (self.proc.stderr, self.err_lines, self.raw["stderr"])):
            t = threading.Thread(target=self._pump, args=(stream, sink, raw), daemon=True)
            t.start()
            self._pumps.append(t)
        return self

    def _pump(self, stream, sink, raw_sink):
        for raw in iter(stream.readline, b""):
            with self._cond:
                raw_sink.extend(raw)
                sink.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cond.notify_all()
        stream.close()

    def wait_line(self, text, timeout=10.0, start=0):
        """Waits for a stdout line containing `text` (from line index `start`); returns it."""
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                for line in self.lines[start:]:
                    if text in line:
                        return line
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("no stdout line with %r; got:\n%s" % (text, "\n".join(self.lines)))
                self._cond.wait(left)

    def stdout(self):
        with self._cond:
            return list(self.lines)

    def stderr(self):
        with self._cond:
            return list(self.err_lines)

    def raw_output(self, name):
        """All bytes the program wrote to "stdout" or "stderr" so far."""
        with self._cond:
            return bytes(self.raw[name])

    def wait_exit(self, timeout=10.0):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, exc_type, exc, tb):
        if isinstance(exc, Exception):
            self.explain_failure(exc)
        self.stop()
        if exc_type is None:
            self.assert_no_secret_printed()
            self.assert_no_sanitizer_report()

    def explain_failure(self, exc):
        """Adds to a failure raised while this program ran what a reader needs to see
        why: a screenshot taken now, and the tail of the program's stdout and stderr."""
        test = current_test_id() or "test"
        try:
            shot = screenshot("failure-%s-%d" % (test, self.proc.pid if self.proc else 0))
        except Exception as e:  # no display left, or import failed: say so and go on
            shot = "(no screenshot: %s)" % e
        exc.add_note(self.output_tail(shot))

    def output_tail(self, shot=None):
        """The program's state and the last lines of its stdout and stderr, with
        every secret it must not print masked; `shot` names a screenshot."""
        if self.proc and self.proc.poll() is None:
            state = "running"
        elif self.proc:
            state = "exited with %s" % self.proc.returncode
        else:
            state = "never started"
        with self._cond:
            out, err = self.lines[-TAIL_LINES:], self.err_lines[-TAIL_LINES:]
        for secret in sorted(self.secrets, key=len, reverse=True):
            out = [line.replace(secret, "<secret>") for line in out]
            err = [line.replace(secret, "<secret>") for line in err]
        head = "--- %s (pid %s, %s)" % (os.path.basename(self.program),
                                        self.proc.pid if self.proc else "-", state)
        if shot:
            head += "; screenshot: %s" % shot
        return "\n".join([head, "--- last %d stdout lines:" % len(out)] + out +
                         ["--- last %d stderr lines:" % len(err)] + err)

    def assert_no_secret_printed(self):
        """Fails when stdout or stderr holds a credential typed into the screen or
        a secret member of a profile. Every App checks this when its `with` ends."""
        self.wait_output_closed()
        with self._cond:
            out = self.lines + self.err_lines
        for secret in sorted(self.secrets):
            leaked = [line for line in out if secret in line]
            if leaked:
                raise AssertionError("a secret was printed (%d lines), first: %r"
                                     % (len(leaked), leaked[0][:200].replace(secret, "<secret>")))

    def assert_no_sanitizer_report(self):
        """Fails when the program (or the engine, whose output it relays) printed a
        sanitizer report. In the sanitizer build UBSan always writes to stderr,
        even where ASan's reports go to files (scripts/sanitize)."""
        self.wait_output_closed()
        with self._cond:
            out = self.lines + self.err_lines
        reports = [line for line in out if any(m in line for m in SANITIZER_MARKS)]
        if reports:
            raise AssertionError("a sanitizer report was printed:\n" + "\n".join(out[-60:]))

    def wait_output_closed(self, timeout=5.0):
        """Waits until both output pumps have read to the end (the process has ended)."""
        for t in self._pumps:
            t.join(timeout)

    # -- accessibility --
    def accessible(self, timeout=10.0):
        def find():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                try:
                    a = desktop.getChildAtIndex(i)
                    if a is not None and a.get_process_id() == self.proc.pid:
                        return a
                except Exception:
                    pass
            return None
        return wait_for(find, timeout, what="the app on the accessibility bus")

    def find(self, role, name=None, timeout=10.0, showing=True):
        """The first widget with the role name (e.g. "push button", "label") and exact name."""
        def match(a):
            try:
                if a.getRoleName() != role or (name is not None and a.name != name):
                    return False
                return not showing or a.getState().contains(pyatspi.STATE_SHOWING)
            except Exception:
                return False
        return wait_for(lambda: pyatspi.findDescendant(self.accessible(), match), timeout,
                        what="%s %r" % (role, name))

    def find_all(self, role):
        return pyatspi.findAllDescendants(self.accessible(), lambda a: a.getRoleName() == role)

    def texts(self, role="label"):
        """Names of every showing widget of a role, in tree order."""
        out = []
        for a in self.find_all(role):
            try:
                if a.getState().contains(pyatspi.STATE_SHOWING):
                    out.append(a.name)
            except Exception:
                pass
        return out

    def press(self, name):
        button = self.find("push button", name)
        button.queryAction().doAction(0)
        return button

    def set_text(self, role, name, text):
        if name == "连接凭证" and text.strip():
            self.secrets.add(text.strip())
        w = self.find(role, name)
        w.queryEditableText().setTextContents(text)
        return w

    # -- X11 --
    def windows(self, visible_only=True, timeout=10.0):
        args = ["xdotool", "search"]
        if visible_only:
            args.append("--onlyvisible")
        args += ["--pid", str(self.proc.pid)]

        def find():
            r = subprocess.run(args, capture_output=True, text=True)
            ids = [w for w in r.stdout.split() if w]
            return ids or None
        return wait_for(find, timeout, what="a window of pid %d" % self.proc.pid)

    def window(self, timeout=10.0):
        """The program's window: the first shown window of the process that is not
        its tray icon. In a classic system tray (tint2, trayer) the icon is a window
        of the process too, and the listing may give it first, even twice while the
        tray reparents it into the panel."""
        from x11 import embedded_in_tray

        def find():
            return [w for w in self.windows(timeout=timeout) if not embedded_in_tray(w)]
        return wait_for(find, timeout, what="a window of pid %d other than a tray icon"
                        % self.proc.pid)[0]

    def settled_window(self, timeout=10.0):
        """The window once start-up is over: shown and then focused. Start-up ends with
        a focus request, which presents the window again; a close sent before that would
        be undone by it, as it would for a user who closes the window while it opens."""
        win = self.window()

        def focus():
            r = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True)
            return r.stdout.strip()
        try:
            wait_for(lambda: focus() == win, timeout, what="the window to take the focus")
        except AssertionError as e:
            def name(w):
                return subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                                      text=True).stdout.strip() if w else ""
            now = focus()
            raise AssertionError("%s: the window is %s %r; the focus is on %s %r"
                                 % (e, win, name(win), now or "nothing", name(now))) from None
        return win

    def is_visible(self):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                           capture_output=True, text=True)
        return bool(r.stdout.split())


def current_test_id():
    """The id of the unittest test running on this thread's stack, if any."""
    for frame in inspect.stack(0):
        owner = frame.frame.f_locals.get("self")
        if owner is not None and hasattr(owner, "id") and hasattr(owner, "assertEqual"):
            try:
                return owner.id().replace("/", "_")
            except Exception:
                return None
    return None


class ProfileHome:
    """A temporary HOME holding a stored profile for the engine simulator, with the
    file where the simulator notes its start, each "stop" it hears and its exit."""

    def __init__(self, **members):
        self.path = tempfile.mkdtemp(prefix="fenlo-home-")
        self.record = os.path.join(self.path, "engine-record")
        os.makedirs(os.path.join(self.path, ".conf"))
        # With an engine secret in it, which no run may print.
        profile = {"success": True, "name": "测试线路", "ip": "10.1.0.2", "mask": "255.255.255.0",
                   "simRecord": self.record, "secretKey": SIM_SECRETS[0]}
        profile.update(members)
        with open(os.path.join(self.path, ".conf", "quorl.conf"), "w") as f:
            json.dump(profile, f, ensure_ascii=False, separators=(",", ":"))

    def record_lines(self):
        try:
            with open(self.record) as f:
                return f.read().splitlines()
        except OSError:
            return []

    def remove(self):
        # Any simulator still running sees its console close and ends.
        shutil.rmtree(self.path, ignore_errors=True)


def window_geometry(win):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", win], capture_output=True,
                         text=True, check=True).stdout
    vals = dict(line.split("=", 1) for line in out.split())
    return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])


def window_name(win):
    return subprocess.run(["xdotool", "getwindowname", win], capture_output=True, text=True,
                          check=True).stdout.strip()


def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                         check=True).stdout.split()
    return int(out[0]), int(out[1])


def screenshot(name, window=None):
    """Saves a PNG of the screen (or one window) under the shots directory; returns its path."""
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name + ".png")
    subprocess.run(["import", "-window", window or "root", path], check=True,
                   capture_output=True, timeout=60)
    return path
