# SPDX-License-Identifier: MIT
"""A desktop notification service for tests: it owns
org.freedesktop.Notifications on the session bus, answers as a notification
daemon would and records every call. Usage:

    with NotificationService() as notes, App() as app:
        n = notes.wait_notify()        # the first Notify call, as a dict
        notes.invoke(n["id"])          # the user clicks it ("default" action)
        notes.notifies()               # every Notify call so far

Run as a program (`notify_bus.py --serve`) it is the service itself: one JSON
line on stdout per call, "ready" once it owns the name; commands on stdin:
"invoke ID [ACTION]", "close ID".
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from fenlo_support import StandInProcess  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def serve():
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    state = {"next": 0, "open": set()}

    def say(record):
        print(json.dumps(record, ensure_ascii=False), flush=True)

    def on_call(conn, sender, path, iface, method, params, inv):
        args = params.unpack()
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = args
            if replaces and replaces in state["open"]:
                nid = replaces
            else:
                state["next"] += 1
                nid = state["next"]
            state["open"].add(nid)
            plain = {}
            for k, v in hints.items():
                plain[k] = v if isinstance(v, (int, str, bool, float)) else repr(v)
            say({"call": "Notify", "id": nid, "app": app, "replaces": replaces, "icon": icon,
                 "summary": summary, "body": body, "actions": list(actions), "hints": plain,
                 "timeout": timeout, "sender": sender})
            inv.return_value(GLib.Variant("(u)", (nid,)))
        elif method == "CloseNotification":
            say({"call": "CloseNotification", "id": args[0]})
            if args[0] in state["open"]:
                state["open"].discard(args[0])
                conn.emit_signal(None, PATH, NAME, "NotificationClosed",
                                 GLib.Variant("(uu)", (args[0], 3)))
            inv.return_value(None)
        elif method == "GetCapabilities":
            inv.return_value(GLib.Variant("(as)", (["body", "actions", "persistence"],)))
        else:
            inv.return_value(GLib.Variant("(ssss)", ("recorder", "fenlo tests", "1", "1.2")))

    info = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PATH, info.interfaces[0], on_call, None, None)
    loop = GLib.MainLoop()

    def owned(*_):
        say("ready")

    def lost(*_):
        say("lost")
        loop.quit()

    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, owned, lost)

    def on_stdin(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words and words[0] == "invoke":
            nid, action = int(words[1]), (words[2] if len(words) > 2 else "default")
            bus.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (nid, action)))
            # As daemons do: a clicked notification goes away.
            state["open"].discard(nid)
            bus.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
        elif words and words[0] == "close":
            nid = int(words[1])
            state["open"].discard(nid)
            bus.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (nid, 2)))
        bus.flush_sync(None)
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_stdin)
    loop.run()


class NotificationService(StandInProcess):
    """The recording service, run as a process of its own."""

    name = "the notification service"

    def __init__(self):
        super().__init__(["/usr/bin/python3", os.path.join(HERE, "notify_bus.py"), "--serve"])

    def parse(self, line):
        return json.loads(line)

    def ready(self, record):
        return record == "ready"

    def notifies(self):
        with self._cond:
            return [r for r in self.records if isinstance(r, dict) and r["call"] == "Notify"]

    def wait_notify(self, count=1, timeout=20.0):
        """The count-th Notify call."""
        self.wait_record(lambda r: len(self.notifies()) >= count, "Notify call number %d" % count,
                         timeout)
        return self.notifies()[count - 1]

    def invoke(self, nid, action="default"):
        self.send("invoke %d %s" % (nid, action))


if __name__ == "__main__" and sys.argv[1:] == ["--serve"]:
    serve()
