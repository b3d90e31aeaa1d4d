# SPDX-License-Identifier: MIT
"""The tray on Wayland compositors other than GNOME's: a left click on the
icon shows the menu (under sway, waybar's), and the window comes back from
it; under Weston, which has no panel, from the watcher stand-in."""

import unittest

import desktops
from desktop_app import (App, Watcher, close_window, our_item, selected, settled_window,
                         shown_and_focused, wait_window)


class LeftClickOnWayland(unittest.TestCase):

    @unittest.skipUnless(selected(desktops.Waybar), "not in FENLO_DESKTOPS")
    def test_left_click_in_waybar_shows_the_menu_and_it_brings_the_window_back(self):
        with desktops.Waybar() as desk, App(env=desk.app_env()) as app:
            item = our_item()
            self.assertTrue(item.prop("ItemIsMenu"),
                            "off X11 the item must say it is a menu: hosts then open it themselves")
            settled_window(desk, app, "the window to be shown")
            close_window(desk, app)
            wait_window(desk, app, lambda w: w is None, "the window to hide")
            entry = desk.menu_item("显示窗口")  # a left click on the icon
            self.assertNotIn("eventName: click", app.stdout(),
                             "waybar asked the program to act on the click instead of showing the menu")
            entry.queryAction().doAction(0)
            wait_window(desk, app, shown_and_focused(desk), "显示窗口 to bring the window back")


@unittest.skipUnless(selected(desktops.Weston), "not in FENLO_DESKTOPS")
class Weston(unittest.TestCase):
    """Weston places every window it maps at a place of its own choosing and
    tells no client where: what can be checked is that the window goes and
    comes back."""

    def test_close_hides_and_show_window_brings_it_back(self):
        with desktops.Weston() as desk, Watcher() as watcher, App(env=desk.app_env()) as app:
            item = watcher.item()
            item.menu_items()
            frame = app.find("frame", "朔禾加速器")
            for n in range(3):
                close_window(desk, app)
                desktops.wait_until(lambda: not _showing(frame), 10, "round %d: the window to hide" % n)
                self.assertIsNone(app.proc.poll(), "closing the window ended the program")
                item.click_menu("显示窗口")
                desktops.wait_until(lambda: _showing(frame), 10, "round %d: the window to come back" % n)


def _showing(accessible):
    import pyatspi
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


if __name__ == "__main__":
    unittest.main()
