# SPDX-License-Identifier: MIT
"""Small X11 tools for the end-to-end tests: ask a window to close the way a
window manager does, find a process's icon in an XEmbed tray, and pose as a
window manager with a given name."""

from Xlib import X, Xatom, Xutil, display, error, protocol


def request_close(window_id):
    """Sends WM_DELETE_WINDOW to the window, as a title bar's close button would."""
    d = display.Display()
    try:
        win = d.create_resource_object("window", int(window_id))
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=win, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(event)
        d.sync()  # processed by the server before the connection closes
    finally:
        d.close()


def plug_window(pid, display_name=None):
    """(x, y, width, height) on screen of the process's icon embedded in an
    XEmbed tray (a viewable window of the process that carries _XEMBED_INFO),
    or None. On `display_name`, or the test's DISPLAY."""
    d = display.Display(display_name)
    try:
        pid_atom = d.intern_atom("_NET_WM_PID")
        xembed = d.intern_atom("_XEMBED_INFO")
        root = d.screen().root
        stack = [root]
        while stack:
            w = stack.pop()
            try:
                stack.extend(w.query_tree().children)
                p = w.get_full_property(pid_atom, X.AnyPropertyType)
                if not p or p.value[0] != pid or not w.get_full_property(xembed, X.AnyPropertyType):
                    continue
                g = w.get_geometry()
                if w.get_attributes().map_state != X.IsViewable or g.width < 4:
                    continue
                at = w.translate_coords(root, 0, 0)
                return (-at.x, -at.y, g.width, g.height)
            except Exception:  # gone meanwhile
                continue
        return None
    finally:
        d.close()


def embedded_in_tray(window_id):
    """Whether the window is an XEmbed client (it carries _XEMBED_INFO), as the
    tray icon GTK puts in a classic system tray is: a window of the program,
    but not one a user focuses, moves or closes."""
    d = display.Display()
    try:
        win = d.create_resource_object("window", int(window_id))
        info = d.intern_atom("_XEMBED_INFO")
        return win.get_full_property(info, X.AnyPropertyType) is not None
    except error.BadWindow:  # gone meanwhile: not a window to wait on either
        return True
    finally:
        d.close()


class FakeWindowManager:
    """Announces a window manager by name through _NET_SUPPORTING_WM_CHECK, the
    way GDK looks it up. Nothing else of a window manager is done."""

    def __init__(self, name):
        self.name = name
        self.d = display.Display()
        root = self.d.screen().root
        self.root = root
        self.check = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        check_atom = self.d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        utf8 = self.d.intern_atom("UTF8_STRING")
        self.check.change_property(check_atom, Xatom.WINDOW, 32, [self.check.id])
        self.check.change_property(self.d.intern_atom("_NET_WM_NAME"), utf8, 8,
                                   name.encode("utf-8"))
        root.change_property(check_atom, Xatom.WINDOW, 32, [self.check.id])
        root.change_property(self.d.intern_atom("_NET_SUPPORTED"), Xatom.ATOM, 32,
                             [self.d.intern_atom("_NET_WM_NAME"), check_atom])
        self.d.sync()

    def close(self):
        self.root.delete_property(self.d.intern_atom("_NET_SUPPORTING_WM_CHECK"))
        self.root.delete_property(self.d.intern_atom("_NET_SUPPORTED"))
        self.check.destroy()
        self.d.sync()
        self.d.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class IconifyRequests:
    """Hears the requests windows send the window manager to be minimised
    (WM_CHANGE_STATE to IconicState, as XIconifyWindow sends it), which reach
    every client listening to the root window's substructure."""

    ICONIC_STATE = 3

    def __init__(self):
        self.d = display.Display()
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.change_state = self.d.intern_atom("WM_CHANGE_STATE")
        self.d.sync()
        self.windows = []

    def poll(self):
        while self.d.pending_events():
            e = self.d.next_event()
            if (e.type == X.ClientMessage and e.client_type == self.change_state
                    and e.data[1][0] == self.ICONIC_STATE):
                self.windows.append(e.window.id)
        return list(self.windows)

    def close(self):
        self.d.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def mapped_minimised(window_id):
    """Whether the window asks to be mapped minimised (WM_HINTS initial_state
    IconicState), as a hidden window minimised by the program is."""
    d = display.Display()
    try:
        hints = d.create_resource_object("window", int(window_id)).get_wm_hints()
        return bool(hints) and hints.flags & Xutil.StateHint and hints.initial_state == Xutil.IconicState
    except error.BadWindow:
        return False
    finally:
        d.close()


def wm_state(window_id):
    """The window's WM_STATE as its window manager set it: 1 normal, 3 iconic
    (minimised, on the taskbar), 0 or None withdrawn (hidden)."""
    d = display.Display()
    try:
        win = d.create_resource_object("window", int(window_id))
        prop = win.get_full_property(d.intern_atom("WM_STATE"), X.AnyPropertyType)
        return prop.value[0] if prop else None
    except error.BadWindow:
        return None
    finally:
        d.close()


class Openbox:
    """openbox on the test's display, for tests that need a window manager's
    handling of minimised windows (a window mapped minimised stays so)."""

    def __enter__(self):
        import subprocess
        from fenlo_support import wait_for
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

        # An openbox that has ended leaves its _NET_SUPPORTING_WM_CHECK on the
        # root window, so that alone would take the last test's openbox for
        # this one: the screen's WM_S0 selection has an owner only while a
        # window manager runs, and the check window then lives.
        def running():
            d = display.Display()
            try:
                if d.get_selection_owner(d.intern_atom("WM_S0")) == X.NONE:
                    return False
                atom = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
                check = d.screen().root.get_full_property(atom, X.AnyPropertyType)
                if not check:
                    return False
                own = d.create_resource_object("window", check.value[0])
                return bool(own.get_full_property(atom, X.AnyPropertyType))
            except Exception:  # the check window is gone: BadWindow
                return False
            finally:
                d.close()
        wait_for(running, what="openbox to manage the display")
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()
