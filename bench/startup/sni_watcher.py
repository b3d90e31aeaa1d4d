#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A small StatusNotifierWatcher with a host, for the benchmarks' private session bus.

Owns org.kde.StatusNotifierWatcher, accepts item registrations and, like a
panel would, reads every property of a newly registered item (so the item pays
for serving its icon). Prints "ready" once it owns the name, and for each
registration "registered <pid> <service>" with the process id of the sender,
then "read <pid> <service>" once the item has answered the properties' read (or
failed to).
"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""


class Watcher:
    def __init__(self, bus):
        self.bus = bus
        self.items = {}  # "bus-name/path" -> name watch id

    def method(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            if service.startswith("/"):
                bus_name, obj_path = sender, service
            else:
                bus_name, obj_path = service, "/StatusNotifierItem"
            key = bus_name + obj_path
            invocation.return_value(None)
            if key not in self.items:
                self.items[key] = Gio.bus_watch_name_on_connection(
                    conn, bus_name, Gio.BusNameWatcherFlags.NONE, None,
                    lambda c, n, k=key: self.drop(k))
                conn.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered",
                                 GLib.Variant("(s)", (key,)))
            self.read_item(sender, bus_name, obj_path, service)
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def drop(self, key):
        watch = self.items.pop(key, None)
        if watch is not None:
            Gio.bus_unwatch_name(watch)
            self.bus.emit_signal(None, PATH, NAME, "StatusNotifierItemUnregistered",
                                 GLib.Variant("(s)", (key,)))

    def read_item(self, sender, bus_name, obj_path, service):
        try:
            pid = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                     GLib.Variant("(s)", (sender,)), None,
                                     Gio.DBusCallFlags.NONE, 1000, None).unpack()[0]
        except GLib.Error:
            pid = 0
        print("registered %d %s" % (pid, service), flush=True)
        # Patient: an item under callgrind on a loaded machine takes seconds to
        # make its pixmaps, and the budget waits for this answer.
        self.bus.call(bus_name, obj_path, "org.freedesktop.DBus.Properties", "GetAll",
                      GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None,
                      Gio.DBusCallFlags.NONE, 120000, None, self.item_read, (pid, service))

    def item_read(self, bus, result, who):
        try:
            bus.call_finish(result)
        except GLib.Error:
            pass  # an item that cannot answer has still been asked
        print("read %d %s" % who, flush=True)

    def get_property(self, conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", sorted(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    watcher = Watcher(bus)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, node.interfaces[0], watcher.method, watcher.get_property, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("cannot own " + NAME, file=sys.stderr, flush=True)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()
    return 1


if __name__ == "__main__":
    sys.exit(main())
