# SPDX-License-Identifier: MIT
"""Real desktops for the end-to-end tests: a window manager, a panel or a
Wayland compositor as a user would have them, started on a private display
(Xvfb) or as a headless compositor, on the session bus the test runs on.

    with desktop.start("tint2") as d:              # openbox + tint2 on a new Xvfb
        with App() as app:                         # fenlopc on that desktop
            ...
            d.click(x, y, button=3)                # a real click on it

Names (DESKTOPS): openbox, xfwm4, xfce (xfwm4 + xfce4-panel), tint2 and trayer
(each with openbox), gnome-shell (on X11, with the AppIndicator extension),
sway, waybar (sway + waybar), weston. `start` waits until the desktop is
ready: the window manager announced itself, the panel took the tray, the
compositor's socket answers. While it runs, the test's environment points at
it (DISPLAY, or WAYLAND_DISPLAY with GDK_BACKEND=wayland), so fenlopc and the
harness's X11 look-ups land there; `env` holds those variables. What they printed is kept in the desktop's own
directory and shown when a test fails (`Desktop.log_tail`).

The tests run as an unprivileged user on a private session bus
(tests/e2e/desktop-session), as sway and waybar refuse root; programs are
looked up on PATH and a desktop whose programs are missing is skipped.
FENLO_DESKTOPS=name,name... runs only those desktops.
"""

import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import textwrap
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from fenlo_e2e import wait_for  # noqa: E402
from fenlo_support import start_xvfb  # noqa: E402  (on the path fenlo_e2e sets)

SCREEN = (1280, 800)
WATCHER_NAME = "org.kde.StatusNotifierWatcher"


class Desktop:
    """One running desktop: its programs, the environment a program started on
    it needs (`env`), and input and look-ups that work the same on each."""

    def __init__(self, name, backend):
        self.name = name
        self.backend = backend  # "x11" or "wayland"
        self.dir = tempfile.mkdtemp(prefix="fenlo-desktop-%s-" % name)
        os.makedirs(os.path.join(self.dir, "config"))
        os.makedirs(os.path.join(self.dir, "home"))
        # What the desktop's own programs see: a fresh home and configuration.
        self.own_env = dict(os.environ)
        self.own_env.update({"HOME": os.path.join(self.dir, "home"),
                             "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
                             "NO_AT_BRIDGE": "0", "GTK_A11Y": "atspi"})
        for var in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "GDK_BACKEND"):
            self.own_env.pop(var, None)
        # What fenlopc gets on top of the test's environment.
        self.env = {}
        self.wm_name = None     # the X11 window manager's name, when there is one
        self.tray = None        # "xembed", "sni" or None
        self.procs = []         # (name, Popen), in start order
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self._a11y_bus = None   # a connection of our own to the accessibility bus

    # -- programs --
    def run(self, name, argv, env=None):
        """Starts one of the desktop's programs; its output goes to <name>.log."""
        log = open(os.path.join(self.dir, name + ".log"), "wb")
        proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                env=env or self.own_env, start_new_session=True)
        log.close()
        self.procs.append((name, proc))
        return proc

    def check_alive(self):
        for name, proc in self.procs:
            if proc.poll() is not None:
                raise AssertionError("%s ended (status %s):\n%s"
                                     % (name, proc.returncode, self.log_tail(name)))

    def log_tail(self, name=None, lines=30):
        names = [name] if name else [n for n, _ in self.procs]
        out = []
        for n in names:
            try:
                with open(os.path.join(self.dir, n + ".log"), errors="replace") as f:
                    text = f.read().splitlines()[-lines:]
            except OSError:
                text = []
            out.append("--- %s ---\n%s" % (n, "\n".join(text)))
        return "\n".join(out)

    def wait(self, predicate, what, timeout=30.0):
        """wait_for, failing early (with its output) when a program of the desktop ended."""
        def check():
            self.check_alive()
            return predicate()
        try:
            return wait_for(check, timeout, interval=0.1, what="%s: %s" % (self.name, what))
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, self.log_tail())) from None

    def stop(self):
        if self._a11y_bus is not None:
            self._a11y_bus.close_sync(None)
        for _, proc in reversed(self.procs):
            if proc.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(proc.pid, 15)
        for _, proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                with contextlib.suppress(ProcessLookupError):
                    os.killpg(proc.pid, 9)
                proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    # -- the session bus --
    def name_has_owner(self, name):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "NameHasOwner",
                                   GLib.Variant("(s)", (name,)), GLib.VariantType("(b)"),
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def wait_name_gone(self, name, timeout=10.0):
        wait_for(lambda: not self.name_has_owner(name), timeout, what="%s to leave the bus" % name)

    # -- X11 --
    def xenv(self):
        return dict(self.own_env, **self.env)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.xenv(),
                              capture_output=True, text=True)

    def selection_owned(self, atom):
        from Xlib import display
        d = display.Display(self.env["DISPLAY"])
        try:
            return d.get_selection_owner(d.intern_atom(atom)) != 0
        finally:
            d.close()

    def x11_wm_name(self):
        """The name the running window manager announces (_NET_SUPPORTING_WM_CHECK)."""
        from Xlib import X, display
        d = display.Display(self.env["DISPLAY"])
        try:
            root = d.screen().root
            check = root.get_full_property(d.intern_atom("_NET_SUPPORTING_WM_CHECK"), X.AnyPropertyType)
            if not check or not check.value:
                return None
            win = d.create_resource_object("window", check.value[0])
            name = win.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
            return name.value.decode("utf-8") if name and name.value else None
        except Exception:
            return None
        finally:
            d.close()

    def plug_widgets(self, role):
        """[(name, (x, y, width, height))] on screen of the widgets of a role
        (e.g. "push button") inside the XEmbed plugs on this display, reached
        over the accessibility bus by the path each plug's process puts on its
        window (_XEMBED_AT_SPI_PATH). A GTK socket reads that path once, when
        the plug's window appears, and links the plug's widgets into its own
        tree only if the plug had already set it: a panel whose plugins run in
        processes of their own (xfce4-panel's tray) then lacks them in its
        tree for good, while the plugin's own tree leaves its plug out too."""
        from Xlib import X, display
        d = display.Display(self.env["DISPLAY"])
        try:
            atom = d.intern_atom("_XEMBED_AT_SPI_PATH")
            paths, stack = [], [d.screen().root]
            while stack:
                w = stack.pop()
                try:
                    stack.extend(w.query_tree().children)
                    p = w.get_full_property(atom, X.AnyPropertyType)
                except Exception:  # gone meanwhile
                    continue
                if p and p.value:
                    value = p.value.decode() if isinstance(p.value, bytes) else str(p.value)
                    name, sep, path = value.partition(":/")  # "<bus name>:<object path>"
                    if sep:
                        paths.append((name, "/" + path))
        finally:
            d.close()
        out = []
        for name, path in paths:
            self._collect_widgets(name, path, role, out, depth=0)
        return out

    def _a11y_call(self, name, path, iface, method, args, reply):
        if self._a11y_bus is None:
            address = self.bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                         "GetAddress", None, GLib.VariantType("(s)"),
                                         Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
            self._a11y_bus = Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        return self._a11y_bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply),
                                        Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]

    def _collect_widgets(self, name, path, role, out, depth):
        if depth > 30:
            return
        try:
            if self._a11y_call(name, path, "org.a11y.atspi.Accessible", "GetRoleName",
                               None, "(s)") == role:
                # Screen coordinates (0), as pyatspi.DESKTOP_COORDS.
                extents = self._a11y_call(name, path, "org.a11y.atspi.Component", "GetExtents",
                                          GLib.Variant("(u)", (0,)), "((iiii))")
                label = self._a11y_call(name, path, "org.freedesktop.DBus.Properties", "Get",
                                        GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")),
                                        "(v)")
                out.append((label, tuple(extents)))
            children = self._a11y_call(name, path, "org.a11y.atspi.Accessible", "GetChildren",
                                       None, "(a(so))")
        except GLib.Error:  # the process or the widget went meanwhile
            return
        for child_name, child_path in children:
            self._collect_widgets(child_name, child_path, role, out, depth + 1)

    def popup_menus(self):
        """Geometry (x, y, width, height) of each pop-up menu on screen (X11)."""
        from Xlib import X, display
        d = display.Display(self.env["DISPLAY"])
        try:
            kind = d.intern_atom("_NET_WM_WINDOW_TYPE")
            menu = d.intern_atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")
            out = []
            for w in d.screen().root.query_tree().children:
                try:
                    if w.get_attributes().map_state != X.IsViewable:
                        continue
                    t = w.get_full_property(kind, X.AnyPropertyType)
                    if t and menu in t.value:
                        g = w.get_geometry()
                        out.append((g.x, g.y, g.width, g.height))
                except Exception:
                    continue
            return out
        finally:
            d.close()

    def wait_popup_menu(self):
        """Waits for a pop-up menu to be on screen (it then has the keyboard)."""
        return self.wait(self.popup_menus, "a pop-up menu", 10)[0]

    # -- sway --
    def swaymsg(self, *args, check=True):
        r = subprocess.run(["swaymsg"] + list(args), env=self.xenv(), capture_output=True, text=True)
        if check and r.returncode != 0:
            raise AssertionError("swaymsg %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
        return r.stdout

    def sway_windows(self, pid):
        """The sway tree's views of a process, as dicts (app_id, rect, visible, ...)."""
        tree = json.loads(self.swaymsg("-t", "get_tree", "-r"))
        out = []

        def walk(node):
            if node.get("pid") == pid:
                out.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(tree)
        return out

    # -- input, the same on every desktop --
    def click(self, x, y, button=1):
        """A real pointer click at screen position (x, y)."""
        if self.backend == "x11":
            r = self.xdotool("mousemove", "--sync", int(x), int(y), "click", button)
            if r.returncode != 0:
                raise AssertionError("xdotool: " + r.stderr)
        elif self.name in ("sway", "waybar"):
            name = {1: "button1", 2: "button2", 3: "button3"}[button]
            self.swaymsg("seat", "-", "cursor", "set", str(int(x)), str(int(y)))
            self.swaymsg("seat", "-", "cursor", "press", name)
            self.swaymsg("seat", "-", "cursor", "release", name)
        else:
            raise unittest.SkipTest("no pointer input on " + self.name)

    def key(self, *keys):
        """Real key presses (X keysym names, e.g. "Tab", "shift+Tab", "Return")."""
        if self.backend != "x11":
            raise unittest.SkipTest("no keyboard input on " + self.name)
        r = self.xdotool("key", "--delay", "40", *keys)
        if r.returncode != 0:
            raise AssertionError("xdotool: " + r.stderr)

    def type(self, text):
        r = self.xdotool("type", "--delay", "20", text)
        if r.returncode != 0:
            raise AssertionError("xdotool: " + r.stderr)

    def screenshot(self, name):
        """A PNG of the whole screen in the shots directory (X11 only); its path or None."""
        from fenlo_e2e import SHOTS
        if self.backend != "x11":
            return None
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, "%s-%s.png" % (self.name, name))
        subprocess.run(["import", "-window", "root", path], env=self.xenv(), capture_output=True)
        return path


# ---- the desktops ----

def _need(*programs):
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        raise unittest.SkipTest("not installed: " + ", ".join(missing))


def _xvfb(d):
    """A new Xvfb on a display number no other run on the machine holds
    (fenlo_support.start_xvfb)."""
    _need("Xvfb")
    with open(os.path.join(d.dir, "xvfb.log"), "wb") as log:
        try:
            proc, number = start_xvfb("%dx%dx24" % SCREEN, log, env=d.own_env)
        except RuntimeError as e:
            raise AssertionError("%s:\n%s" % (e, d.log_tail("xvfb"))) from None
    d.procs.append(("xvfb", proc))
    d.env["DISPLAY"] = ":%d" % number
    d.own_env["DISPLAY"] = ":%d" % number


def _window_manager(d, name, argv):
    d.run(name, argv)
    d.wm_name = d.wait(d.x11_wm_name, "the window manager to announce itself")


def _openbox(d):
    _need("openbox")
    _window_manager(d, "openbox", ["openbox", "--sm-disable"])


def _xfconfd(d):
    # Started for this desktop, so it reads this desktop's configuration (one
    # started by the bus would keep the environment of the bus).
    for path in ("/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd", "/usr/lib/xfce4/xfconf/xfconfd"):
        if os.path.exists(path):
            d.run("xfconfd", [path])
            d.wait(lambda: d.name_has_owner("org.xfce.Xfconf"), "xfconfd")
            return
    raise unittest.SkipTest("not installed: xfconfd")


def _xfwm4(d):
    _need("xfwm4")
    _xfconfd(d)
    _window_manager(d, "xfwm4", ["xfwm4", "--compositor=off", "--sm-client-disable"])


XFCE_PANEL = """\
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="tasklist"/>
    <property name="plugin-2" type="string" value="systray"/>
  </property>
</channel>
"""


def _xfce(d):
    _need("xfwm4", "xfce4-panel")
    conf = os.path.join(d.dir, "config", "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(conf)
    with open(os.path.join(conf, "xfce4-panel.xml"), "w") as f:
        f.write(XFCE_PANEL)
    _xfwm4(d)
    d.run("xfce4-panel", ["xfce4-panel", "--disable-wm-check"])
    d.wait(lambda: d.name_has_owner(WATCHER_NAME), "the panel's StatusNotifierWatcher")
    d.tray = "sni"


def _tint2(d):
    _need("openbox", "tint2")
    _openbox(d)
    d.run("tint2", ["tint2"])
    d.wait(lambda: d.selection_owned("_NET_SYSTEM_TRAY_S0"), "tint2 to take the tray")
    d.tray = "xembed"


def _trayer(d):
    _need("openbox", "trayer")
    _openbox(d)
    d.run("trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                     "--height", "32", "--SetDockType", "true", "--transparent", "false"])
    d.wait(lambda: d.selection_owned("_NET_SYSTEM_TRAY_S0"), "trayer to take the tray")
    d.tray = "xembed"


def _gnome_shell(d):
    _need("gnome-shell")
    # Settings from a key file of the desktop's own: the AppIndicator
    # extension on, no welcome tour.
    settings = os.path.join(d.dir, "config", "glib-2.0", "settings")
    os.makedirs(settings)
    with open(os.path.join(settings, "keyfile"), "w") as f:
        f.write(textwrap.dedent("""\
            [org/gnome/shell]
            enabled-extensions=['ubuntu-appindicators@ubuntu.com']
            disable-user-extensions=false
            welcome-dialog-last-shown-version='999'
            """))
    d.own_env.update({"GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME",
                      "XDG_SESSION_TYPE": "x11", "LIBGL_ALWAYS_SOFTWARE": "1"})
    # The shell asks the system bus (logind, accounts) and cannot start without
    # one: a private, empty bus stands in for it.
    read, write = os.pipe()
    d.procs.append(("system-bus", subprocess.Popen(
        ["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)))
    os.close(write)
    with os.fdopen(read) as f:
        d.own_env["DBUS_SYSTEM_BUS_ADDRESS"] = f.readline().strip()
    _window_manager(d, "gnome-shell", ["gnome-shell", "--x11", "--replace", "--sm-disable"])
    d.wait(lambda: d.name_has_owner(WATCHER_NAME), "the AppIndicator extension's watcher", 60)
    d.tray = "sni"


def _sway(d, bar=False):
    _need("sway", "swaymsg")
    config = os.path.join(d.dir, "sway.conf")
    with open(config, "w") as f:
        f.write("xwayland disable\noutput * resolution %dx%d\n" % SCREEN)
    env = dict(d.own_env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
               WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1")
    before = set(os.listdir(os.environ["XDG_RUNTIME_DIR"]))
    proc = d.run("sway", ["sway", "-c", config], env=env)

    def ready():
        new = set(os.listdir(os.environ["XDG_RUNTIME_DIR"])) - before
        sock = [n for n in new if n.startswith("sway-ipc.") and n.endswith(".%d.sock" % proc.pid)]
        wl = sorted(n for n in new if n.startswith("wayland-") and not n.endswith(".lock"))
        return (sock[0], wl[0]) if sock and wl else None
    sock, wl = d.wait(ready, "sway's sockets")
    runtime = os.environ["XDG_RUNTIME_DIR"]
    d.env.update({"WAYLAND_DISPLAY": wl, "GDK_BACKEND": "wayland",
                  "SWAYSOCK": os.path.join(runtime, sock)})
    d.own_env.update(d.env)
    d.wait(lambda: subprocess.run(["swaymsg", "-t", "get_version"], env=d.own_env,
                                  capture_output=True).returncode == 0, "sway's IPC")
    if bar:
        _need("waybar")
        cfg = os.path.join(d.dir, "waybar.json")
        with open(cfg, "w") as f:
            json.dump({"layer": "top", "position": "top", "height": 30,
                       "modules-left": ["tray"], "tray": {"icon-size": 22, "spacing": 8}}, f)
        style = os.path.join(d.dir, "waybar.css")
        with open(style, "w") as f:
            f.write("* { font-family: sans-serif; font-size: 13px; }\n"
                    "window#waybar { background: #333333; }\n")
        d.run("waybar", ["waybar", "-c", cfg, "-s", style])
        d.wait(lambda: d.name_has_owner(WATCHER_NAME), "waybar's StatusNotifierWatcher")
        d.tray = "sni"


def _weston(d):
    _need("weston")
    name = "wayland-fenlo-%d" % os.getpid()
    d.run("weston", ["weston", "--backend=headless-backend.so", "--socket=" + name,
                     "--width=%d" % SCREEN[0], "--height=%d" % SCREEN[1], "--idle-time=0",
                     "--shell=desktop-shell.so"])
    path = os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
    d.wait(lambda: os.path.exists(path), "weston's socket")
    d.env.update({"WAYLAND_DISPLAY": name, "GDK_BACKEND": "wayland"})
    d.own_env.update(d.env)


DESKTOPS = {
    "openbox": ("x11", [_openbox]),
    "xfwm4": ("x11", [_xfwm4]),
    "xfce": ("x11", [_xfce]),
    "tint2": ("x11", [_tint2]),
    "trayer": ("x11", [_trayer]),
    "gnome-shell": ("x11", [_gnome_shell]),
    "sway": ("wayland", [_sway]),
    "waybar": ("wayland", [lambda d: _sway(d, bar=True)]),
    "weston": ("wayland", [_weston]),
}


@contextlib.contextmanager
def start(name):
    """Starts the desktop called `name` (see DESKTOPS) and yields it, ready;
    stops all of it afterwards. Skips the test when a program is missing."""
    backend, steps = DESKTOPS[name]
    only = os.environ.get("FENLO_DESKTOPS")
    if only and name not in only.split(","):
        raise unittest.SkipTest("FENLO_DESKTOPS=%s leaves out %s" % (only, name))
    d = Desktop(name, backend)
    try:
        started = time.monotonic()
        if backend == "x11":
            _xvfb(d)
        for step in steps:
            step(d)
        d.start_seconds = time.monotonic() - started
        # The test's own look-ups (xdotool, python-xlib, screenshots) and the
        # programs it starts go to this desktop while it runs.
        saved = {k: os.environ.get(k) for k in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "GDK_BACKEND")}
        for k in saved:
            os.environ.pop(k, None)
        os.environ.update(d.env)
        try:
            yield d
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
    finally:
        d.stop()
