# SPDX-License-Identifier: MIT
"""GNOME Shell 43 on Wayland with Debian's AppIndicator extension, headless:
the window is never hidden without an icon to bring it back, and 显示窗口
from the shell's own menu brings back a minimised window."""

import time
import unittest

import desktops
from desktop_app import App, close_window, our_item, rounds, selected, wait_window

STARTS = 20


def panel_shows(desk, item):
    """Whether the top bar has the item's icon (the extension names it by the item's id)."""
    return any(icon["id"].endswith(item.name + "@" + item.path) for icon in desk.tray_icons())


@unittest.skipUnless(selected(desktops.GnomeWayland), "not in FENLO_DESKTOPS")
class GnomeWaylandTray(unittest.TestCase):

    def test_starts_in_a_row_never_hide_the_window_without_an_icon(self):
        """Each start closes the window as soon as it is up, as an impatient user
        would, and again once the icon is there. A hidden window must have its
        icon in the top bar; without one the window is only minimised."""
        shown_icons = hidden = minimised = 0
        with desktops.GnomeWayland() as desk:
            for n in range(rounds(STARTS)):
                with App(env=desk.app_env()) as app:
                    wait_window(desk, app, lambda w: w and w["shown"], "start %d: the window" % n, 30)
                    close_window(desk, app)
                    w = wait_window(desk, app, lambda w: w is None or w["minimized"],
                                    "start %d: the window to hide or minimise" % n)
                    item = our_item()
                    if w is None or w is True:
                        self.assertTrue(panel_shows(desk, item),
                                        "start %d: the window was hidden, and the top bar has no "
                                        "icon for it: %r" % (n, desk.tray_icons()))
                    shown_icons += panel_shows(desk, item)
                    item.click_menu("显示窗口")
                    wait_window(desk, app, lambda w: w and w["shown"],
                                "start %d: the window back from the menu" % n)
                    close_window(desk, app)
                    w = wait_window(desk, app, lambda w: w is None or w["minimized"],
                                    "start %d: the window to hide with the icon there" % n)
                    self.assertIs(w, True, "start %d: minimised though the icon is there: %r" % (n, w))
                    self.assertTrue(panel_shows(desk, item), "start %d: the icon left" % n)
                    hidden += 1
                    app.stop()
            print("GNOME Shell on Wayland: icon in the top bar %d of %d starts" % (shown_icons, n + 1))
        self.assertEqual(shown_icons, n + 1, "the icon was missing in some starts")

    def test_show_window_brings_back_a_minimised_window(self):
        with desktops.GnomeWayland() as desk, App(env=desk.app_env()) as app:
            our_item()
            wait_window(desk, app, lambda w: w and w["shown"], "the window", 30)
            # No tray: a close minimises the window.
            desk.set_appindicator(False)
            close_window(desk, app)
            wait_window(desk, app, lambda w: w and w["minimized"], "the window to be minimised")
            # The tray comes back; the user picks 显示窗口 in the shell's menu,
            # or a host sends the right click (ContextMenu, which GNOME's
            # extension never does: it comes with no activation token).
            desk.set_appindicator(True)
            item = our_item()
            for n in range(rounds(4)):
                how = "显示窗口" if n % 2 == 0 else "a right click"
                if n % 2 == 0:
                    desk.click_menu_item("显示窗口")
                else:
                    item.context_menu()
                wait_window(desk, app, lambda w: w and w["shown"] and not w["minimized"],
                            "round %d: %s to bring back the minimised window" % (n, how))
                self.assertEqual(desk.attention(), [],
                                 "GNOME put up a \"... is ready\" notice instead of showing the window")
                # And once more from minimised, as the no-tray fallback leaves it.
                desk.set_appindicator(False)
                close_window(desk, app)
                wait_window(desk, app, lambda w: w and w["minimized"],
                            "round %d: the window to be minimised again" % n)
                desk.set_appindicator(True)
                item = our_item()


if __name__ == "__main__":
    unittest.main()
