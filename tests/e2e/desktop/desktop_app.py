# SPDX-License-Identifier: MIT
"""What the desktop tests do to the real fenlopc on a real desktop: close its
window as the user does there, and use its tray icon through the panel's
watcher as that panel does."""

import os

from desktops import registered_items, selected  # noqa: F401  (first: it puts tests/e2e on the path)
from fenlo_e2e import App, wait_for  # noqa: F401
from tray_bus import TrayItem, Watcher  # noqa: F401
from x11 import request_close


def close_window(desk, app):
    """The title bar's close button: the header bar's (Wayland) through the
    accessibility bus, the window manager's (X11) as WM_DELETE_WINDOW."""
    if desk.wayland:
        app.press("Close")
    else:
        request_close(desk.window(app)["id"])


def our_item(timeout=30):
    """The program's item, once the desktop's watcher lists it."""
    def find():
        for entry in registered_items():
            item = TrayItem(entry)
            try:
                if item.prop("Id") == "fenlopc":
                    return item
            except Exception:
                pass
        return None
    return wait_for(find, timeout, what="the watcher to list fenlopc's item")


def rounds(default=3):
    return int(os.environ.get("FENLO_DESKTOP_ROUNDS") or default)


def wait_window(desk, app, want, what, timeout=10):
    """The window's state once `want(state)` holds; the failure says what was seen last."""
    seen = []

    def check():
        w = desk.window(app)
        seen[:] = [w]
        return want(w) and (w or True)
    # (a hidden window is None: the wait returns True for it)
    try:
        return wait_for(check, timeout, what=what)
    except AssertionError as e:
        raise AssertionError("%s under %s; last seen: %r" % (e, desk.name, seen[0] if seen else None))


def shown_and_focused(desk):
    """A test of the window's state: shown, and focused where the desktop can tell."""
    return lambda w: bool(w) and w["shown"] and (w["focused"] or not desk.tells_focus)


def settled_window(desk, app, what, timeout=30, focused=True):
    """The window once shown (and focused) and no longer moving (three looks in a row)."""
    looks = []
    ready = shown_and_focused(desk) if focused else (lambda w: bool(w) and w["shown"])

    def settled(w):
        looks.append(w["rect"] if ready(w) else None)
        return len(looks) > 2 and looks[-1] and looks[-1] == looks[-2] == looks[-3]
    return wait_window(desk, app, settled, what, timeout)
