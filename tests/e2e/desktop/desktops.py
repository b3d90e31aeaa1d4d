# SPDX-License-Identifier: MIT
"""Real desktops for the desktop tests, each started by the test itself on a
private display (its own Xvfb, or a headless compositor) and the test's
private session bus:

    with Openbox() as desk, App(env=desk.app_env()) as app: ...

Openbox, Xfce (xfwm4 and xfce4-panel), Kde (kwin_x11, kded5 and plasmashell), GnomeX11 and GnomeWayland (GNOME Shell
with the AppIndicator extension and the test probe beside this file), Weston
and Sway (with waybar). Each knows where the program's window stands and
whether the user sees it, the way its own tools tell it.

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
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from fenlo_support import start_xvfb, wait_for  # noqa: E402
PROBE_UUID = "gnome-probe@fenlo.test"
APPINDICATOR_UUID = "ubuntu-appindicators@ubuntu.com"
WATCHER = "org.kde.StatusNotifierWatcher"


def wait_until(predicate, timeout, what, interval=0.05):
    """fenlo_support.wait_for, with `what` as third argument as callers here pass it."""
    return wait_for(predicate, timeout, interval=interval, what=what)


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


def watcher_property(name):
    r = bus_call(WATCHER, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", (WATCHER, name)), "(v)")
    return r[0] if r else None


def registered_items():
    """The watcher's RegisteredStatusNotifierItems, or [] when there is none."""
    return watcher_property("RegisteredStatusNotifierItems") or []


class Desktop:
    """Processes of one desktop, their logs in a folder of their own."""

    name = "desktop"
    wayland = False
    has_tray = True
    screen = "1280x800x24"  # of the private Xvfb, for desktops that run in one
    tells_focus = True  # whether window() can tell a focused window
    current_desktop = ""  # XDG_CURRENT_DESKTOP, as its session sets it for programs

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="fenlo-%s-" % self.name.lower().replace(" ", "-"))
        self.procs = []
        self.env = dict(os.environ)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.started_in = None  # seconds from start until the desktop was ready

    # -- processes --
    def spawn(self, name, argv, env=None):
        if not shutil.which(argv[0]):
            raise AssertionError("%s is not installed (scripts/install-deps installs what the "
                                 "desktop tests need)" % argv[0])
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

    def start(self):
        began = time.monotonic()
        try:
            self.launch()
            self.wait_ready()
        except BaseException:
            print(self.logs())
            self.stop()
            raise
        self.started_in = time.monotonic() - began
        return self

    def stop(self):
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
        return self.start()

    def __exit__(self, exc_type, *exc):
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


class X11Desktop(Desktop):
    """A window manager (and panels) on a private Xvfb."""

    def launch(self):
        self.start_xvfb()
        self.launch_session()

    def start_xvfb(self):
        """A new Xvfb on a display number no other run on the machine holds
        (fenlo_support.start_xvfb)."""
        if not shutil.which("Xvfb"):
            raise AssertionError("Xvfb is not installed (scripts/install-deps installs what the "
                                 "desktop tests need)")
        with open(os.path.join(self.dir, "xvfb.log"), "wb") as log:
            try:
                proc, n = start_xvfb(self.screen, log, env=self.env)
            except RuntimeError as e:
                raise AssertionError("%s:\n%s" % (e, self.log("xvfb"))) from None
        self.procs.append(("xvfb", proc))
        self.env["DISPLAY"] = ":%d" % n
        os.environ["DISPLAY"] = ":%d" % n  # for xdotool and python-xlib in the test
        # Services the bus starts from now on find the display too.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY"], env=self.env,
                       check=False, capture_output=True)

    def wm_name(self):
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                           text=True, env=self.env)
        if "window id" not in r.stdout:
            return None
        wid = r.stdout.split()[-1]
        r = subprocess.run(["xprop", "-id", wid, "_NET_WM_NAME"], capture_output=True, text=True,
                           env=self.env)
        return r.stdout.split("=", 1)[1].strip().strip('"') if "=" in r.stdout else None

    def wait_wm(self, timeout=60):
        wait_until(lambda: self.check_alive() or self.wm_name(), timeout,
                   "%s to manage the screen" % self.name)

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


class Openbox(X11Desktop):
    name = "Openbox"
    has_tray = False

    def launch_session(self):
        self.spawn("openbox", ["openbox", "--sm-disable"])

    def wait_ready(self):
        self.wait_wm()


class Tint2(Openbox):
    """Openbox with tint2, whose system tray is a classic XEmbed one (no
    StatusNotifierWatcher): the program's GtkStatusIcon sits in it."""
    name = "tint2"
    has_tray = True

    def launch_session(self):
        super().launch_session()
        self.spawn("tint2", ["tint2"])

    def wait_ready(self):
        super().wait_ready()
        from Xlib import X, display
        d = display.Display(self.env["DISPLAY"])
        try:
            tray = d.intern_atom("_NET_SYSTEM_TRAY_S0")
            wait_until(lambda: self.check_alive() or d.get_selection_owner(tray) != X.NONE, 60,
                       "tint2 to take the system tray")
        finally:
            d.close()


class Xfce(X11Desktop):
    """xfwm4 without its compositor and the default xfce4-panel, whose systray
    plugin is the StatusNotifierWatcher and host."""
    name = "Xfce"
    current_desktop = "XFCE"

    def launch_session(self):
        self.spawn("xfconfd", ["/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"])
        self.spawn("xfwm4", ["xfwm4", "--compositor=off", "--sm-client-disable"])
        self.spawn("xfce4-panel", ["xfce4-panel", "--disable-wm-check"])

    def wait_ready(self):
        self.wait_wm()
        self.wait_watcher()


class Kde(X11Desktop):
    """KDE Plasma on X11: kwin_x11, kded5 (which holds the StatusNotifierWatcher)
    and plasmashell (the tray)."""
    name = "KDE Plasma"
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
    current_desktop = "GNOME"

    def install_extensions(self):
        data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local/share")
        target = os.path.join(data, "gnome-shell", "extensions", PROBE_UUID)
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(os.path.join(HERE, PROBE_UUID), target)
        _gnome_settings(self.env, [APPINDICATOR_UUID, PROBE_UUID])

    def start_system_bus(self):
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
        wait_until(lambda: self.check_alive() or self.probe("Ready"), 90,
                   "GNOME Shell with the test probe to finish starting up")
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
    name = "GNOME Shell on Wayland"
    wayland = True
    # Headless, with no seat of input devices, mutter gives no window the
    # keyboard focus: what shows that an activation was refused is the
    # attention notice ("... is ready") instead.
    tells_focus = False

    def launch(self):
        self.start_system_bus()
        self.install_extensions()
        self.env.pop("DISPLAY", None)
        self.env.update({k: v for k, v in os.environ.items() if k.startswith("MUTTER_")})
        self.spawn("gnome-shell", ["gnome-shell", "--wayland", "--headless", "--no-x11",
                                   "--virtual-monitor", "1280x800"])
        runtime = os.environ["XDG_RUNTIME_DIR"]
        sock = wait_until(lambda: self.check_alive() or glob.glob(os.path.join(runtime, "wayland-*[0-9]")),
                          60, "GNOME Shell's Wayland socket")
        self.wayland_display = os.path.basename(sorted(sock)[0])

    def app_env(self):
        return {"WAYLAND_DISPLAY": self.wayland_display, "GDK_BACKEND": "wayland", "DISPLAY": "",
                "XDG_CURRENT_DESKTOP": self.current_desktop}


class GnomeX11(Gnome, X11Desktop):
    name = "GNOME Shell on X11"

    def launch(self):
        self.start_system_bus()
        self.start_xvfb()
        self.install_extensions()
        self.spawn("gnome-shell", ["gnome-shell", "--x11", "--replace"])

    def window(self, app):
        return X11Desktop.window(self, app)


class Weston(Desktop):
    """Weston 10 in a window of the private Xvfb. It has no panel: the watcher
    stand-in (tests/ui/tray) serves as the tray."""
    name = "Weston"
    wayland = True
    has_tray = False

    def launch(self):
        X11Desktop.start_xvfb(self)
        runtime = os.environ["XDG_RUNTIME_DIR"]
        self.wayland_display = "wayland-fenlo-%d" % os.getpid()
        self.spawn("weston", ["weston", "--backend=x11-backend.so", "--use-pixman",
                              "--socket=" + self.wayland_display, "--width=1280",
                              "--height=800", "--idle-time=0"])
        wait_until(lambda: self.check_alive() or os.path.exists(
            os.path.join(runtime, self.wayland_display)), 60, "Weston's Wayland socket")

    def app_env(self):
        return {"WAYLAND_DISPLAY": self.wayland_display, "GDK_BACKEND": "wayland", "DISPLAY": "",
                "XDG_CURRENT_DESKTOP": self.current_desktop}

    def window(self, app):
        return None  # Weston tells nobody where windows stand


class Sway(Desktop):
    """sway 1.7 in a window of the private Xvfb, with waybar's tray (its own
    StatusNotifierWatcher and host) in a bar at the top."""
    name = "sway and waybar"
    current_desktop = "sway"
    wayland = True
    bar_height = 26

    def launch(self):
        X11Desktop.start_xvfb(self)
        config = os.path.join(self.dir, "sway.config")
        bar = os.path.join(self.dir, "waybar.json")
        with open(bar, "w") as f:
            json.dump({"layer": "top", "position": "top", "height": self.bar_height,
                       "modules-left": ["tray"], "tray": {"icon-size": 18, "spacing": 8}}, f)
        with open(config, "w") as f:
            f.write("output * mode 1280x800\n"
                    "exec waybar -c %s -s /dev/null\n" % bar)
        self.env.update({"WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman",
                         "WLR_X11_OUTPUTS": "1", "XDG_CURRENT_DESKTOP": "sway"})
        runtime = os.environ["XDG_RUNTIME_DIR"]
        before = set(glob.glob(os.path.join(runtime, "wayland-*[0-9]")))
        self.spawn("sway", ["sway", "-c", config])
        sock = wait_until(lambda: self.check_alive() or (set(glob.glob(
            os.path.join(runtime, "wayland-*[0-9]"))) - before), 60, "sway's Wayland socket")
        self.wayland_display = os.path.basename(sorted(sock)[0])
        self.env["SWAYSOCK"] = wait_until(lambda: glob.glob(os.path.join(runtime, "sway-ipc.*.sock")),
                                          30, "sway's IPC socket")[0]

    def wait_ready(self):
        self.wait_watcher()

    def app_env(self):
        return {"WAYLAND_DISPLAY": self.wayland_display, "GDK_BACKEND": "wayland", "DISPLAY": "",
                "XDG_CURRENT_DESKTOP": self.current_desktop}

    def tree(self):
        r = subprocess.run(["swaymsg", "-t", "get_tree", "-r"], capture_output=True, text=True,
                           env=self.env)
        return json.loads(r.stdout) if r.returncode == 0 else {}

    def window(self, app):
        def walk(node):
            if node.get("pid") == app.proc.pid:
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        node = walk(self.tree())
        if not node:
            return None
        r = node["rect"]
        return {"rect": (r["x"], r["y"], r["width"], r["height"]), "shown": node.get("visible", True),
                "focused": node.get("focused", False)}

    def pick_from_tray_menu(self, item, label):
        """A left click on the icon, then `label` in the menu waybar opens."""
        self.menu_item(label).queryAction().doAction(0)

    def menu_item(self, label, timeout=10):
        """Left-clicks the first tray icon (waybar's tray is the only module, at
        the bar's left end) and finds `label` in the menu waybar shows."""
        self.click(4 + 9, self.bar_height // 2)
        return wait_until(lambda: _showing_menu_item("waybar", label), timeout,
                          "waybar's menu with %r" % label)

    def click(self, x, y, button=1):
        """A click at (x, y) of sway's output, through the X11 window it draws
        in, which covers the private screen from its corner."""
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button)],
                       env=self.env, check=True)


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
