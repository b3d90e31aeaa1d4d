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
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from fenlo_support import StandInProcess  # noqa: E402

WATCHER = os.path.join(HERE, "..", "ui", "tray", "sni-watcher-standin")
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"


class Watcher(StandInProcess):
    """The stand-in watcher process (tests/ui/tray/sni-watcher-standin); its
    stdout lines with the time each came."""

    name = "the watcher"

    def __init__(self, args=()):
        super().__init__([WATCHER] + list(args))

    @property
    def lines(self):
        """(monotonic time, line) for each line so far."""
        return self.records

    def parse(self, line):
        return (time.monotonic(), line)

    def ready(self, record):
        return record[1].startswith("ready")

    def wait_line(self, prefix, timeout=10.0):
        """The first line starting with `prefix`, as (time, line)."""
        return self.wait_record(lambda r: r[1].startswith(prefix), repr(prefix), timeout)

    def item(self, timeout=10.0):
        """The item that registered, once it has asked whether a host shows it
        (after that answer the client counts its icon as shown)."""
        _, line = self.wait_line("registered ", timeout)
        self.wait_line("host asked ", timeout)
        return TrayItem(line.split(" ", 1)[1])

    def wait_gone(self, item, timeout=10.0):
        """When the item's name left the bus (monotonic time)."""
        return self.wait_line("gone " + item.service, timeout)[0]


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
        # The match rule goes to the bus without a reply: a call answered by
        # the bus on this connection comes after the bus has taken it, so no
        # signal the test causes from here on can pass before it.
        self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetId", None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000,
                           None)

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
