# SPDX-License-Identifier: MIT
"""A window closed into the tray is given back when the tray leaves (the
watcher ends, its host goes, or it stops listing the item), and goes into the
tray again only once an icon is listed again. On X11 it comes back minimised,
onto the taskbar, as a desktop there gives minimised windows back (openbox
runs here, so the window stays minimised until someone restores it)."""

import unittest

from fenlo_e2e import App, stays, wait_for
from tray_bus import TrayItem, Watcher
from x11 import Openbox, mapped_minimised, request_close, wm_state

ICONIC = 3


class TrayLeavesWhileTheWindowIsHidden(unittest.TestCase):

    def hide_into_tray(self, app, item):
        item.menu_items()  # the tray's set-up has finished
        win = app.settled_window()
        request_close(win)
        wait_for(lambda: not app.is_visible(), what="the window to hide into the tray")
        return win

    def given_back(self, app, win):
        # Minimised onto the taskbar, where the window manager keeps it.
        wait_for(lambda: wm_state(win) == ICONIC,
                 what="the window to come back minimised when the tray left")
        self.assertIsNone(app.proc.poll(), "the program ended")

    def test_window_comes_back_and_returns_only_once_listed_again(self):
        # how the tray leaves, and how it comes back: each a function of the
        # watcher (which it may replace)
        def watcher_ends(w):
            w.stop()
            return Watcher(["--list-late"]).start()

        def host_leaves(w):
            w.send("nohost")
            return w

        def item_dropped(w):
            w.send("drop")
            return w

        cases = [
            ("the watcher ends", [], watcher_ends, lambda w: w.send("list")),
            ("the host leaves", [], host_leaves, lambda w: w.send("host")),
            ("the item is no longer listed", ["--list-late"], item_dropped,
             lambda w: w.send("list")),
        ]
        for name, args, leave, come_back in cases:
            with self.subTest(name), Openbox(), App() as app:
                watcher = Watcher(args).start()
                try:
                    # The program may take a while to start on a busy machine.
                    if "--list-late" in args:
                        watcher.wait_line("registered ", timeout=30)
                        watcher.send("list")
                    item = TrayItem(watcher.wait_line("registered ", timeout=30)[1].split(" ", 1)[1])
                    watcher.wait_line("host asked ", timeout=30)
                    win = self.hide_into_tray(app, item)
                    watcher = leave(watcher)
                    self.given_back(app, win)
                    # Registered again but not listed (or still without a host):
                    # no icon, so the window stays out.
                    stays(lambda: wm_state(win) == ICONIC, 1.5,
                          what="the window to stay out while no icon is listed")
                    come_back(watcher)
                    wait_for(lambda: wm_state(win) in (None, 0) and not app.is_visible(),
                             what="the window to go into the tray again once listed")
                    self.assertIsNone(app.proc.poll(), "the program ended")
                finally:
                    watcher.stop()

    def test_a_window_the_user_took_back_stays_when_the_tray_leaves(self):
        with Watcher() as watcher, App() as app:
            item = watcher.item(timeout=30)
            self.hide_into_tray(app, item)
            item.click_menu("显示窗口")
            wait_for(app.is_visible, what="the window to come back from the tray")
            win = app.window()
            watcher.stop()
            stays(lambda: app.is_visible() and not mapped_minimised(win), 2.0,
                  what="the window the user brought back to stay as it is")


if __name__ == "__main__":
    unittest.main()
