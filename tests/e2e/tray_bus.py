# SPDX-License-Identifier: MIT
"""The tray as a desktop panel sees it: a StatusNotifierWatcher stand-in on the
session bus, and calls on the registered item and its com.canonical.dbusmenu
menu. Usage:

    with Watcher() as watcher, App() as app:
        item = watcher.item()          # waits for the registration
        item.activate()                # a left click
        item.click_menu("退出")        # picks a menu entry
        watcher.wait_gone(item)        # the item left the bus
"""

import os
import subprocess
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
WATCHER = os.path.join(HERE, "..", "ui", "tray", "sni-watcher-standin")
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"


class Watcher:
    """The stand-in watcher process; its stdout lines with the time each came."""

    def __init__(self, args=()):
        self.args = list(args)
        self.lines = []  # (monotonic time, line)
        self._cond = threading.Condition()
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([WATCHER] + self.args, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._pump, daemon=True).start()
        self.wait_line("ready")
        return self

    def _pump(self):
        for line in iter(self.proc.stdout.readline, ""):
            with self._cond:
                self.lines.append((time.monotonic(), line.rstrip("\n")))
                self._cond.notify_all()

    def wait_line(self, prefix, timeout=10.0):
        """The first line starting with `prefix`, as (time, line)."""
        end = time.monotonic() + timeout
        with self._cond:
            while True:
                for entry in self.lines:
                    if entry[1].startswith(prefix):
                        return entry
                left = end - time.monotonic()
                if left <= 0:
                    raise AssertionError("watcher said no %r; it said %r" % (prefix, self.lines))
                self._cond.wait(left)

    def item(self, timeout=10.0):
        """The item that registered, once it has asked whether a host shows it
        (after that answer the client counts its icon as shown)."""
        _, line = self.wait_line("registered ", timeout)
        self.wait_line("host asked ", timeout)
        return TrayItem(line.split(" ", 1)[1])

    def wait_gone(self, item, timeout=10.0):
        """When the item's name left the bus (monotonic time)."""
        return self.wait_line("gone " + item.service, timeout)[0]

    def send(self, line):
        """A command on the stand-in's stdin (see sni-watcher-standin)."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def stop(self):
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


class TrayItem:
    """A registered StatusNotifierItem, reached over the session bus."""

    def __init__(self, service):
        # As the watcher lists it: a bus name, or a name and the item's path
        # (":1.5/StatusNotifierItem", GNOME's ":1.5@/StatusNotifierItem").
        self.service = service
        name, slash, path = service.partition("/")
        self.name = name.rstrip("@")
        self.path = slash + path if slash else "/StatusNotifierItem"
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def _call(self, path, iface, method, params, reply_type=None):
        return self.bus.call_sync(self.name, path, iface, method, params,
                                  GLib.VariantType(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, 5000, None)

    def prop(self, name):
        reply = self._call(self.path, "org.freedesktop.DBus.Properties", "Get",
                           GLib.Variant("(ss)", (ITEM_IFACE, name)), "(v)")
        return reply.unpack()[0]

    def activate(self, x=0, y=0):
        self._call(self.path, ITEM_IFACE, "Activate", GLib.Variant("(ii)", (x, y)))

    def context_menu(self, x=0, y=0):
        self._call(self.path, ITEM_IFACE, "ContextMenu", GLib.Variant("(ii)", (x, y)))

    def provide_activation_token(self, token):
        self._call(self.path, ITEM_IFACE, "ProvideXdgActivationToken", GLib.Variant("(s)", (token,)))

    def menu_items(self, timeout=5.0):
        """[(id, label)] of the menu's top level, in order."""
        path = self.prop("Menu")
        end = time.monotonic() + timeout
        while True:
            try:
                reply = self._call(path, MENU_IFACE, "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
                _, (_, _, children) = reply.unpack()
                items = [(c[0], c[1].get("label", "")) for c in children]
                if items:
                    return items
            except GLib.Error:
                pass  # the menu goes on the bus from the client's main loop
            if time.monotonic() > end:
                raise AssertionError("the item has no menu at %s" % path)
            time.sleep(0.05)

    def click_menu(self, label):
        ids = [i for i, l in self.menu_items() if l == label]
        if not ids:
            raise AssertionError("no menu entry %r" % label)
        self._call(self.prop("Menu"), MENU_IFACE, "Event",
                   GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("s", ""), 0)))

    def record_signals(self):
        """From now on, the names of the item's signals are kept (see signals())."""
        self._signals = []
        self.bus.signal_subscribe(self.name, ITEM_IFACE, None, self.path, None,
                                  Gio.DBusSignalFlags.NONE,
                                  lambda _c, _s, _p, _i, name, _params: self._signals.append(name))

    def signals(self):
        """The names of the item's signals since record_signals(), in order."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        return list(self._signals)

    def state(self):
        """(IconName, Status, tooltip title, tooltip description)."""
        tip = self.prop("ToolTip")
        return self.prop("IconName"), self.prop("Status"), tip[2], tip[3]
