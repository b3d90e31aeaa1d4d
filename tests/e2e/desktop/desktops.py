# SPDX-License-Identifier: MIT
"""Real desktops for the desktop tests: a window manager, panels or a Wayland
compositor as a user has them, each started by the test itself on a display
of its own (a private Xvfb; the Wayland compositors draw in a window of one)
and on the test's private session bus:

    with desktops.Tint2() as desk, App(env=desk.app_env()) as app:
        desk.click(x, y, button=3)         # a real click on the screen

The desktops, by the short name FENLO_DESKTOPS=name,name... selects them with:

    openbox        Openbox
    xfwm4          Xfwm4, without its compositor
    xfce           Xfce: xfwm4 and xfce4-panel (a task list and the system
                   tray, which is the StatusNotifierWatcher and host)
    tint2, trayer  Tint2, Trayer: openbox with a classic XEmbed tray
    kde            Kde: kwin_x11, kded5 (the watcher) and plasmashell (the tray)
    gnome-x11      GnomeX11, and gnome-wayland, GnomeWayland: GNOME Shell with
                   the AppIndicator extension and the test probe beside this file
    sway           Sway, without a bar
    waybar         Waybar: sway with waybar's tray at the top
    weston         Weston, which has no panel

Entering one starts it and waits until it is ready (the window manager
manages the screen, the panel took the tray, the compositor's socket
answers); a desktop that is not selected skips the test. While it runs, the
test's own environment points at it (DISPLAY, or WAYLAND_DISPLAY with
GDK_BACKEND=wayland), so fenlopc started without an environment of its own,
xdotool and python-xlib land there; `app_env()` is what fenlopc gets there as
its session would set it. Each desktop knows where the program's window
stands and whether the user sees it, the way its own tools tell it
(`window`); the input methods (`click`, `key`, `type`) and look-ups work the
same on each where the desktop allows them. What its programs printed is kept
in a folder of its own and shown when the test fails.

sway, waybar and GNOME Shell refuse root or need a user's session: the tests
run as an unprivileged user on a session bus of its own (tests/e2e/desktop-
session), and these desktops run as that user too.
"""

import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
# tests/e2e (the harness shared with the end-to-end tests) and tests/support,
# after this folder: its test modules' names stay its own.
sys.path.append(os.path.dirname(HERE))
sys.path.append(os.path.join(HERE, "..", "..", "support"))
from fenlo_support import start_xvfb, wait_for  # noqa: E402

SCREEN = (1280, 800)
PROBE_UUID = "gnome-probe@fenlo.test"
APPINDICATOR_UUID = "ubuntu-appindicators@ubuntu.com"
WATCHER = "org.kde.StatusNotifierWatcher"
# What points a program at a display; the test's own copy follows the desktop.
DISPLAY_VARS = ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "GDK_BACKEND")


def wait_until(predicate, timeout, what, interval=0.05):
    """fenlo_support.wait_for, with `what` as third argument as callers here pass it."""
    return wait_for(predicate, timeout, interval=interval, what=what)


def selected(desktop_class):
    """FENLO_DESKTOPS (keys, comma-separated, case-insensitive) limits a run to some desktops."""
    only = os.environ.get("FENLO_DESKTOPS", "")
    if not only:
        return True
    return desktop_class.short_name in [n.strip().lower() for n in only.split(",") if n.strip()]


def session_bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def bus_call(dest, path, iface, method, params=None, reply=None, timeout_ms=5000):
    """A call on the session bus; the unpacked reply, or None when it failed."""
    try:
        r = session_bus().call_sync(dest, path, iface, method, params,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, timeout_ms, None)
        return r.unpack() if r is not None else None
    except GLib.Error:
        return None


def name_has_owner(name):
    r = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")
    return bool(r and r[0])


def watcher_property(name):
    r = bus_call(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", (WATCHER, name)), "(v)")
    return r[0] if r else None


def registered_items():
    """The watcher's RegisteredStatusNotifierItems, or [] when there is none."""
    return watcher_property("RegisteredStatusNotifierItems") or []


def items_of(pid):
    """The bus names of the process's items the desktop's watcher lists."""
    names = []
    for entry in registered_items():
        # ":1.5/StatusNotifierItem", GNOME's ":1.5@/StatusNotifierItem", or a bus name
        service = entry.split("/")[0].rstrip("@")
        owner = bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (service,)), "(u)")
        if owner and owner[0] == pid:  # (None: gone meanwhile)
            names.append(service)
    return names


def _need(*programs):
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        raise AssertionError("not installed: %s (scripts/install-deps installs what the desktop "
                             "tests need)" % ", ".join(missing))


class Desktop:
    """Processes of one desktop, their logs in a folder of their own, and what
    a test does on it the same way on each."""

    short_name = "desktop"  # its name in FENLO_DESKTOPS
    name = "desktop"  # in messages
    wayland = False
    tray = None  # the tray its panel offers: "xembed", "sni" or None
    tells_focus = True  # whether window() can tell a focused window
    current_desktop = ""  # XDG_CURRENT_DESKTOP, as its session sets it for programs

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="fenlo-desktop-%s-" % self.short_name)
        self.procs = []  # (name, Popen), in start order
        # What the desktop's own programs see.
        self.env = dict(os.environ)
        for var in DISPLAY_VARS:
            self.env.pop(var, None)
        self.env.update({"NO_AT_BRIDGE": "0", "GTK_A11Y": "atspi"})
        self._saved_env = None
        self._a11y_bus = None  # a connection of our own to the accessibility bus

    # -- processes --
    def spawn(self, name, argv, env=None):
        """Starts one of the desktop's programs; its output goes to <name>.log."""
        _need(argv[0])
        log = open(os.path.join(self.dir, name + ".log"), "wb")
        proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                env=env or self.env, cwd=self.dir, start_new_session=True)
        log.close()
        self.procs.append((name, proc))
        return proc

    def check_alive(self):
        for name, proc in self.procs:
            if proc.poll() is not None:
                raise AssertionError("%s ended (status %s):\n%s" % (name, proc.returncode,
                                                                     self.log(name)))

    def log(self, name, lines=30):
        try:
            with open(os.path.join(self.dir, name + ".log"), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def logs(self):
        return "\n".join("--- %s ---\n%s" % (n, self.log(n)) for n, _ in self.procs)

    def wait(self, predicate, what, timeout=30.0):
        """wait_for, failing early (with the logs) when a program of the desktop ended."""
        def check():
            self.check_alive()
            return predicate()
        try:
            return wait_for(check, timeout, interval=0.1, what="%s: %s" % (self.name, what))
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, self.logs())) from None

    def start(self):
        try:
            self.launch()
            self.wait_ready()
        except BaseException:
            print(self.logs())
            self.stop()
            raise
        return self

    def stop(self):
        if self._a11y_bus is not None:
            self._a11y_bus.close_sync(None)
            self._a11y_bus = None
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for name, proc in reversed(self.procs):
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self.procs = []
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        if not selected(type(self)):
            shutil.rmtree(self.dir, ignore_errors=True)
            raise unittest.SkipTest("FENLO_DESKTOPS leaves out %s" % self.short_name)
        self.start()
        # The test's own look-ups and the programs it starts go to this desktop.
        self._saved_env = {k: os.environ.get(k) for k in DISPLAY_VARS}
        for k in DISPLAY_VARS:
            os.environ.pop(k, None)
        os.environ.update({k: v for k, v in self.app_env().items() if k in DISPLAY_VARS and v})
        return self

    def __exit__(self, exc_type, *exc):
        if self._saved_env is not None:
            for k, v in self._saved_env.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        if exc_type is not None:
            print("desktop %s, its logs:\n%s" % (self.name, self.logs()))
        self.stop()

    # -- what subclasses provide --
    def launch(self):
        raise NotImplementedError

    def wait_ready(self):
        pass

    def app_env(self):
        """The environment the program under test starts with on this desktop."""
        raise NotImplementedError

    def window(self, app):
        """Where the program's window stands, as (x, y, width, height), and
        whether the user sees it: {"rect": ..., "shown": bool, "focused": bool}.
        None while it has no window on screen."""
        raise NotImplementedError

    def pick_from_tray_menu(self, item, label):
        """Picks `label` in the item's menu the way this desktop's panel does it.
        By default as the panel's host process would: the menu's "clicked"
        event over D-Bus (the desktops whose panels a test cannot click)."""
        item.click_menu(label)

    def wait_watcher(self, timeout=60):
        wait_until(lambda: watcher_property("IsStatusNotifierHostRegistered") is True, timeout,
                   "%s's StatusNotifierWatcher with a host" % self.name)

    # -- input and pictures (X11: XTest through xdotool, on the desktop's display) --
    def xdotool(self, *args):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError("xdotool %s: %s" % (" ".join(map(str, args)), r.stderr))
        return r.stdout

    def click(self, x, y, button=1):
        """A real pointer click at screen position (x, y)."""
        if "DISPLAY" not in self.env:
            raise unittest.SkipTest("no pointer input on " + self.name)
        self.xdotool("mousemove", "--sync", int(x), int(y), "click", button)

    def key(self, *keys):
        """Real key presses (X keysym names, e.g. "Tab", "shift+Tab", "Return")."""
        if self.wayland:
            raise unittest.SkipTest("no keyboard input on " + self.name)
        self.xdotool("key", "--delay", "40", *keys)

    def type(self, text):
        if self.wayland:
            raise unittest.SkipTest("no keyboard input on " + self.name)
        self.xdotool("type", "--delay", "20", text)

    def screenshot(self, name):
        """A PNG of the whole screen in the shots folder (X11 only); its path or None."""
        from fenlo_e2e import SHOTS
        if self.wayland or "DISPLAY" not in self.env:
            return None
        os.makedirs(SHOTS, exist_ok=True)
        path = os.path.join(SHOTS, "%s-%s.png" % (self.short_name, name))
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True)
        return path


class X11Desktop(Desktop):
    """A window manager (and panels) on a private Xvfb."""

    def launch(self):
        self.start_xvfb()
        self.launch_session()

    def start_xvfb(self):
        """A new Xvfb on a display number no other run on the machine holds
        (fenlo_support.start_xvfb)."""
        _need("Xvfb")
        with open(os.path.join(self.dir, "xvfb.log"), "wb") as log:
            try:
                proc, n = start_xvfb("%dx%dx24" % SCREEN, log, env=self.env)
            except RuntimeError as e:
                raise AssertionError("%s:\n%s" % (e, self.log("xvfb"))) from None
        self.procs.append(("xvfb", proc))
        self.env["DISPLAY"] = ":%d" % n
        # Services the bus starts from now on find the display too.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY"], env=self.env,
                       check=False, capture_output=True)

    def wm_name(self):
        """The name the running window manager announces (_NET_SUPPORTING_WM_CHECK)."""
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                           text=True, env=self.env)
        if "window id" not in r.stdout:
            return None
        wid = r.stdout.split()[-1]
        r = subprocess.run(["xprop", "-id", wid, "_NET_WM_NAME"], capture_output=True, text=True,
                           env=self.env)
        return r.stdout.split("=", 1)[1].strip().strip('"') if "=" in r.stdout else None

    def wait_wm(self, timeout=60):
        self.wait(self.wm_name, "the window manager to manage the screen", timeout)

    def selection_owned(self, atom):
        from Xlib import X, display
        d = display.Display(self.env["DISPLAY"])
        try:
            return d.get_selection_owner(d.intern_atom(atom)) != X.NONE
        finally:
            d.close()

    def app_env(self):
        return {"DISPLAY": self.env["DISPLAY"], "GDK_BACKEND": "x11",
                "XDG_CURRENT_DESKTOP": self.current_desktop}

    def window(self, app):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.proc.pid)],
                           capture_output=True, text=True, env=self.env)
        ids = r.stdout.split()
        if not ids:
            return None
        wid = ids[0]
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True,
                             text=True, env=self.env).stdout
        state = subprocess.run(["xprop", "-id", wid, "WM_STATE"], capture_output=True, text=True,
                               env=self.env).stdout
        iconic = "Iconic" in state  # minimised, where the window manager keeps it mapped
        vals = dict(line.split("=", 1) for line in out.split())
        focus = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True, text=True,
                               env=self.env).stdout.strip()
        active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True,
                                env=self.env).stdout.strip()
        return {"rect": (int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])),
                "shown": not iconic, "minimized": iconic, "focused": focus == wid and active == wid,
                "id": wid,
                "input focus": focus, "active": active}

    def popup_menus(self):
        """Geometry (x, y, width, height) of each pop-up menu on screen."""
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
            address = bus_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                               None, "(s)")[0]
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


class Openbox(X11Desktop):
    short_name = "openbox"
    name = "Openbox"

    def launch_session(self):
        self.spawn("openbox", ["openbox", "--sm-disable"])

    def wait_ready(self):
        self.wait_wm()


class Tint2(Openbox):
    """Openbox with tint2, whose system tray is a classic XEmbed one (no
    StatusNotifierWatcher): the program's GtkStatusIcon sits in it."""
    short_name = "tint2"
    name = "tint2"
    tray = "xembed"

    def launch_session(self):
        super().launch_session()
        self.spawn("tint2", ["tint2"])

    def wait_ready(self):
        super().wait_ready()
        self.wait(lambda: self.selection_owned("_NET_SYSTEM_TRAY_S0"), "tint2 to take the tray",
                  60)


class Trayer(Openbox):
    """Openbox with trayer, an XEmbed tray along the bottom."""
    short_name = "trayer"
    name = "trayer"
    tray = "xembed"

    def launch_session(self):
        super().launch_session()
        self.spawn("trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                              "request", "--height", "32", "--SetDockType", "true",
                              "--transparent", "false"])

    def wait_ready(self):
        super().wait_ready()
        self.wait(lambda: self.selection_owned("_NET_SYSTEM_TRAY_S0"), "trayer to take the tray",
                  60)


# A panel along the top: the task list, then the system tray.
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


class Xfwm4(X11Desktop):
    """xfwm4 without its compositor, with its settings daemon (xfconfd)
    reading a configuration folder of this desktop's own."""
    short_name = "xfwm4"
    name = "Xfwm4"
    current_desktop = "XFCE"

    def launch_session(self):
        config = os.path.join(self.dir, "config")
        os.makedirs(config)
        self.env["XDG_CONFIG_HOME"] = config
        self.write_config(config)
        # Started for this desktop, so it reads this desktop's configuration
        # (one the bus starts would keep the bus's environment).
        xfconfd = [p for p in ("/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd",
                               "/usr/lib/xfce4/xfconf/xfconfd") if os.path.exists(p)]
        if not xfconfd:
            raise AssertionError("not installed: xfconfd (scripts/install-deps installs what the "
                                 "desktop tests need)")
        self.spawn("xfconfd", xfconfd[:1])
        self.wait(lambda: name_has_owner("org.xfce.Xfconf"), "xfconfd")
        self.spawn("xfwm4", ["xfwm4", "--compositor=off", "--sm-client-disable"])

    def write_config(self, config):
        pass

    def wait_ready(self):
        self.wait_wm()


class Xfce(Xfwm4):
    """xfwm4 and xfce4-panel, whose systray plugin is the StatusNotifierWatcher
    and host."""
    short_name = "xfce"
    name = "Xfce"
    tray = "sni"

    def write_config(self, config):
        channels = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channels)
        with open(os.path.join(channels, "xfce4-panel.xml"), "w") as f:
            f.write(XFCE_PANEL)

    def launch_session(self):
        super().launch_session()
        self.spawn("xfce4-panel", ["xfce4-panel", "--disable-wm-check"])

    def wait_ready(self):
        super().wait_ready()
        self.wait_watcher()


class Kde(X11Desktop):
    """KDE Plasma on X11: kwin_x11, kded5 (which holds the StatusNotifierWatcher)
    and plasmashell (the tray)."""
    short_name = "kde"
    name = "KDE Plasma"
    tray = "sni"
    current_desktop = "KDE"

    def launch_session(self):
        # No compositing: KWin's OpenGL compositor on Xvfb's software GLX has
        # taken the X server down under load (an XIO error in every client).
        self.env.update({"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true",
                         "KDE_SESSION_VERSION": "5", "QT_QPA_PLATFORM": "xcb",
                         "KWIN_COMPOSE": "N"})
        subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XDG_CURRENT_DESKTOP",
                        "KDE_FULL_SESSION", "KDE_SESSION_VERSION"], env=self.env,
                       capture_output=True, check=False)
        self.spawn("kwin_x11", ["kwin_x11"])
        self.spawn("kded5", ["kded5"])
        self.spawn("plasmashell", ["plasmashell", "--no-respawn"])

    def wait_ready(self):
        self.wait_wm(timeout=120)
        self.wait_watcher(timeout=120)


def _gnome_settings(env, uuids):
    """GNOME Shell's settings for a test: the extensions on, no welcome tour."""
    subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", str(list(uuids))],
                   env=env, check=True)
    subprocess.run(["gsettings", "set", "org.gnome.shell", "welcome-dialog-last-shown-version",
                    "'999'"], env=env, check=False)


class Gnome(Desktop):
    """GNOME Shell 43 with Debian's AppIndicator extension (and the tests'
    probe), on a private system bus."""
    tray = "sni"
    current_desktop = "GNOME"

    def install_extensions(self):
        data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local/share")
        target = os.path.join(data, "gnome-shell", "extensions", PROBE_UUID)
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(os.path.join(HERE, PROBE_UUID), target)
        _gnome_settings(self.env, [APPINDICATOR_UUID, PROBE_UUID])

    def start_system_bus(self):
        """The shell asks the system bus (logind, accounts) and cannot start
        without one: a private, empty bus stands in for it."""
        proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.procs.append(("system-bus", proc))
        address = proc.stdout.readline().strip()
        if not address:
            raise AssertionError("the private system bus did not start")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = address

    def probe(self, method, *args, signature=None):
        params = GLib.Variant(signature, args) if signature else None
        r = bus_call("org.fenlo.DesktopProbe", "/org/fenlo/DesktopProbe", "org.fenlo.DesktopProbe",
                     method, params)
        return r[0] if r else r

    def wait_ready(self):
        # Until it has started up, the AppIndicator extension lists an item but
        # holds back its answer to the registration.
        self.wait(lambda: self.probe("Ready"), "GNOME Shell with the test probe to finish "
                  "starting up", 90)
        self.wait_watcher()

    def set_appindicator(self, on):
        """Turns the AppIndicator extension (the watcher and the tray) on or off."""
        uuids = [APPINDICATOR_UUID, PROBE_UUID] if on else [PROBE_UUID]
        _gnome_settings(self.env, uuids)
        if on:
            self.wait_watcher()
        else:
            wait_until(lambda: watcher_property("IsStatusNotifierHostRegistered") is None, 30,
                       "the StatusNotifierWatcher to leave")

    def window(self, app):
        for w in self.probe("Windows") or []:
            if w["pid"] == app.proc.pid:
                return {"rect": (w["x"], w["y"], w["width"], w["height"]),
                        "shown": not w["minimized"], "focused": w["focused"],
                        "minimized": w["minimized"]}
        return None

    def attention(self):
        """Titles of windows that asked for attention ("... is ready")."""
        return self.probe("Attention") or []

    def tray_icons(self):
        return self.probe("TrayIcons") or []

    def click(self, x, y, button=1):
        self.probe("Click", x, y, button, signature="(iiu)")

    def pick_from_tray_menu(self, item, label):
        self.click_menu_item(label)

    def click_menu_item(self, label, timeout=10):
        """Opens the AppIndicator icon's menu with a left click and clicks `label`
        in it, as a user does: once the menu has stopped moving in. A click that
        opened no menu (the icon was still being set up) is made again."""
        seen = []

        def settled():
            items = [i for i in self.probe("MenuItems") or [] if i["label"] == label]
            seen.append(items[0] if items else None)
            return len(seen) > 2 and seen[-1] and seen[-1] == seen[-2] == seen[-3] and seen[-1]
        item = None
        for attempt in range(3):
            icons = wait_until(self.tray_icons, timeout, "an AppIndicator icon in the top bar")
            icon = icons[-1]
            self.click(icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2)
            seen.clear()
            try:
                item = wait_until(settled, 4, "the menu with %r" % label, interval=0.1)
                break
            except AssertionError:
                if self.probe("MenuItems"):
                    raise AssertionError("the menu has no %r: %r" % (label, self.probe("MenuItems")))
        if not item:
            raise AssertionError("no menu opened on the icon: %r" % self.tray_icons())
        self.click(item["x"] + item["width"] // 2, item["y"] + item["height"] // 2)
        wait_until(lambda: not self.probe("MenuItems"), timeout, "the menu to close")


class GnomeWayland(Gnome):
    short_name = "gnome-wayland"
    name = "GNOME Shell on Wayland"
    wayland = True
    # Headless, with no seat of input devices, mutter gives no window the
    # keyboard focus: what shows that an activation was refused is the
    # attention notice ("... is ready") instead.
    tells_focus = False

    def launch(self):
        self.start_system_bus()
        self.install_extensions()
        self.env.update({k: v for k, v in os.environ.items() if k.startswith("MUTTER_")})
        self.spawn("gnome-shell", ["gnome-shell", "--wayland", "--headless", "--no-x11",
                                   "--virtual-monitor", "%dx%d" % SCREEN])
        runtime = os.environ["XDG_RUNTIME_DIR"]
        sock = self.wait(lambda: glob.glob(os.path.join(runtime, "wayland-*[0-9]")),
                         "GNOME Shell's Wayland socket", 60)
        self.wayland_display = os.path.basename(sorted(sock)[0])

    def app_env(self):
        return {"WAYLAND_DISPLAY": self.wayland_display, "GDK_BACKEND": "wayland", "DISPLAY": "",
                "XDG_CURRENT_DESKTOP": self.current_desktop}


class GnomeX11(Gnome, X11Desktop):
    short_name = "gnome-x11"
    name = "GNOME Shell on X11"

    def launch(self):
        self.start_system_bus()
        self.start_xvfb()
        self.install_extensions()
        self.spawn("gnome-shell", ["gnome-shell", "--x11", "--replace"])

    def window(self, app):
        return X11Desktop.window(self, app)

    def leave_overview(self):
        """GNOME Shell shows the overview once it has started up, and a window
        opened there is not given the focus: Escape leaves it, as a user does."""
        self.key("Escape")


class WaylandInXvfb(X11Desktop):
    """A Wayland compositor drawing in a window of a private Xvfb, which covers
    the screen from its corner: the screen's pictures and X11 input reach it."""
    wayland = True

    def launch(self):
        self.start_xvfb()
        self.launch_compositor()

    def app_env(self):
        return {"WAYLAND_DISPLAY": self.wayland_display, "GDK_BACKEND": "wayland", "DISPLAY": "",
                "XDG_CURRENT_DESKTOP": self.current_desktop}


class Weston(WaylandInXvfb):
    """Weston 10. It has no panel: the watcher stand-in (tests/ui/tray) serves
    as the tray where a test needs one."""
    short_name = "weston"
    name = "Weston"

    def launch_compositor(self):
        runtime = os.environ["XDG_RUNTIME_DIR"]
        self.wayland_display = "wayland-fenlo-%d" % os.getpid()
        self.spawn("weston", ["weston", "--backend=x11-backend.so", "--use-pixman",
                              "--socket=" + self.wayland_display, "--width=%d" % SCREEN[0],
                              "--height=%d" % SCREEN[1], "--idle-time=0"])
        self.wait(lambda: os.path.exists(os.path.join(runtime, self.wayland_display)),
                  "Weston's Wayland socket", 60)

    def window(self, app):
        return None  # Weston tells nobody where windows stand


class Sway(WaylandInXvfb):
    """sway 1.7, without a bar."""
    short_name = "sway"
    name = "sway"
    current_desktop = "sway"

    def launch_compositor(self):
        config = os.path.join(self.dir, "sway.config")
        with open(config, "w") as f:
            f.write("output * mode %dx%d\n" % SCREEN)
        self.env.update({"WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman",
                         "WLR_X11_OUTPUTS": "1", "XDG_CURRENT_DESKTOP": "sway"})
        runtime = os.environ["XDG_RUNTIME_DIR"]
        before = set(glob.glob(os.path.join(runtime, "wayland-*[0-9]")))
        sway = self.spawn("sway", ["sway", "-c", config])
        sock = self.wait(lambda: set(glob.glob(os.path.join(runtime, "wayland-*[0-9]"))) - before,
                         "sway's Wayland socket", 60)
        self.wayland_display = os.path.basename(sorted(sock)[0])
        self.env["SWAYSOCK"] = self.wait(lambda: glob.glob(os.path.join(
            runtime, "sway-ipc.*.%d.sock" % sway.pid)), "sway's IPC socket", 30)[0]

    def swaymsg(self, *args, check=True):
        r = subprocess.run(["swaymsg"] + list(args), env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            raise AssertionError("swaymsg %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
        return r.stdout

    def views(self, pid):
        """sway's views of a process, as its tree has them (app_id, rect, visible, ...)."""
        r = subprocess.run(["swaymsg", "-t", "get_tree", "-r"], capture_output=True, text=True,
                           env=self.env)
        out = []

        def walk(node):
            if node.get("pid") == pid:
                out.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        if r.returncode == 0:
            walk(json.loads(r.stdout))
        return out

    def window(self, app):
        views = self.views(app.proc.pid)
        if not views:
            return None
        r = views[0]["rect"]
        return {"rect": (r["x"], r["y"], r["width"], r["height"]),
                "shown": views[0].get("visible", True), "focused": views[0].get("focused", False)}


class Waybar(Sway):
    """sway with waybar's tray (its own StatusNotifierWatcher and host) in a
    bar at the top, the tray its only module."""
    short_name = "waybar"
    name = "sway and waybar"
    tray = "sni"
    bar_height = 26

    def launch_compositor(self):
        super().launch_compositor()
        self.start_bar()

    def start_bar(self):
        """Starts waybar (again, after a test ended it)."""
        bar = os.path.join(self.dir, "waybar.json")
        with open(bar, "w") as f:
            json.dump({"layer": "top", "position": "top", "height": self.bar_height,
                       "modules-left": ["tray"], "tray": {"icon-size": 18, "spacing": 8}}, f)
        self.spawn("waybar", ["waybar", "-c", bar, "-s", "/dev/null"],
                   env=dict(self.env, WAYLAND_DISPLAY=self.wayland_display))

    def stop_bar(self):
        """Ends waybar, as a user's bar that crashed or was quit ends."""
        (proc,) = [p for name, p in self.procs if name == "waybar"]
        proc.terminate()
        proc.wait()
        self.procs = [(name, p) for name, p in self.procs if p is not proc]

    def wait_ready(self):
        self.wait_watcher()

    def pick_from_tray_menu(self, item, label):
        """A left click on the icon, then `label` in the menu waybar opens."""
        self.menu_item(label).queryAction().doAction(0)

    def menu_item(self, label, timeout=10):
        """Left-clicks the first tray icon (waybar's tray is the only module, at
        the bar's left end) and finds `label` in the menu waybar shows."""
        self.click(4 + 9, self.bar_height // 2)
        return wait_until(lambda: _showing_menu_item("waybar", label), timeout,
                          "waybar's menu with %r" % label)


def _showing_menu_item(application, label):
    """A showing menu item named `label` of the application on the
    accessibility bus (a panel's own menu), or None."""
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is None or app.name != application:
                continue
            found = pyatspi.findDescendant(
                app, lambda a: a.getRoleName() == "menu item" and a.name == label and
                a.getState().contains(pyatspi.STATE_SHOWING))
            if found:
                return found
        except Exception:
            pass
    return None


DESKTOPS = [Openbox, Xfwm4, Xfce, Tint2, Trayer, Kde, GnomeX11, GnomeWayland, Sway, Waybar, Weston]
