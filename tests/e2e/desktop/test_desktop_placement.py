# SPDX-License-Identifier: MIT
"""Closed to the tray and shown again from the tray's menu, the window stands
where it was, however many times, under each window manager."""

import unittest

import desktops
from desktop_app import (App, Watcher, close_window, our_item, rounds, selected, settled_window,
                         shown_and_focused, wait_window)

TOLERANCE = 3  # pixels


class ShownAgainWhereItWas(unittest.TestCase):

    def check(self, desktop_class, stand_in_watcher=False):
        if not selected(desktop_class):
            self.skipTest("not in FENLO_DESKTOPS")
        with desktop_class() as desk:
            watcher = Watcher().start() if stand_in_watcher else None
            try:
                with App(env=desk.app_env()) as app:
                    self.round_trips(desk, app)
            finally:
                if watcher:
                    watcher.stop()

    def round_trips(self, desk, app):
        item = our_item()
        item.menu_items()
        app.find("label", "设置")
        # Started by the test rather than from the desktop's launcher, the
        # program may not get the focus at first; shown again from the tray, it must.
        first = settled_window(desk, app, "the window to be shown", focused=False)
        for n in range(rounds()):
            close_window(desk, app)
            wait_window(desk, app, lambda w: w is None, "round %d: the window to hide" % n)
            self.assertIsNone(app.proc.poll(), "closing the window ended the program")
            desk.pick_from_tray_menu(item, "显示窗口")
            x0, y0, w0, h0 = first["rect"]

            def where_it_was(w):
                # A window manager may show it first and place or decorate it
                # a moment later: what counts is where it settles.
                if not shown_and_focused(desk)(w):
                    return False
                x, y, width, height = w["rect"]
                return max(abs(x - x0), abs(y - y0)) <= TOLERANCE and (width, height) == (w0, h0)
            wait_window(desk, app, where_it_was,
                        "round %d: the window to come back focused where it stood (%d,%d %dx%d)"
                        % (n, x0, y0, w0, h0))
            if hasattr(desk, "attention"):
                self.assertEqual(desk.attention(), [], "round %d: the desktop put up an attention "
                                 "notice (\"... is ready\") instead of showing the window" % n)

    def test_openbox(self):
        self.check(desktops.Openbox, stand_in_watcher=True)

    def test_xfwm4_with_xfce4_panel(self):
        self.check(desktops.Xfce)

    def test_kwin_with_plasma(self):
        self.check(desktops.Kde)

    def test_gnome_shell_on_x11(self):
        self.check(desktops.GnomeX11)

    def test_sway_with_waybar(self):
        self.check(desktops.Waybar)

    def test_gnome_shell_on_wayland(self):
        self.check(desktops.GnomeWayland)


if __name__ == "__main__":
    unittest.main()
