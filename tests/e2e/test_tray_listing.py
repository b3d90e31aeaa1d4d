# SPDX-License-Identifier: MIT
"""A close hides the window only while the tray's watcher lists the program's
icon; with a watcher that took the registration but does not list it (as
GNOME's AppIndicator extension does to items it drops) the window is only
minimised, so it is never lost."""

import unittest

from fenlo_e2e import App, wait_for
from tray_bus import TrayItem, Watcher
from x11 import IconifyRequests, request_close


def registered(watcher, count, timeout=10.0):
    """Waits for the watcher's `count`-th registration line."""
    return wait_for(lambda: len([l for _, l in watcher.lines if l.startswith("registered ")]) >= count,
                    timeout, what="registration %d of the item" % count)


class CloseFollowsTheWatchersList(unittest.TestCase):

    def close_and_see(self, app, iconify, win):
        """"hidden" or "minimised": what a close did to the window."""
        before = len(iconify.poll())
        request_close(win)

        def outcome():
            if len(iconify.poll()) > before:
                return "minimised"
            return "hidden" if not app.is_visible() else None
        return wait_for(outcome, what="the close to hide or minimise the window")

    def test_close_hides_only_while_the_item_is_listed(self):
        cases = [
            # watcher options, what the watcher is told once it has taken a second
            # registration, the close before that, the close after
            (["--never-list"], None, "minimised", "minimised"),
            (["--list-late"], "list", "minimised", "hidden"),
            (["--drop-first"], None, None, "hidden"),
        ]
        for args, then, before, after in cases:
            with self.subTest(watcher=args), Watcher(args) as watcher, \
                    IconifyRequests() as iconify, App() as app:
                win = app.settled_window()
                registered(watcher, 1)
                if before:
                    # Not listed: the client has read the list, found no item
                    # and registers again.
                    registered(watcher, 2)
                    self.assertEqual(self.close_and_see(app, iconify, win), before,
                                     "closed while the watcher did not list the item")
                    wait_for(app.is_visible, what="the window to stay on screen")
                if then:
                    watcher.send(then)
                item = TrayItem(watcher.wait_line("registered ")[1].split(" ", 1)[1])
                if after == "hidden":
                    watcher.wait_line("listed ")
                    item.menu_items()
                    # The client reads the list again on the watcher's signal.
                    wait_for(lambda: self.try_hide(app, iconify, win, item), 10,
                             what="a close to hide the listed item's window")
                else:
                    registered(watcher, 3)
                    self.assertEqual(self.close_and_see(app, iconify, win), after)
                self.assertIsNone(app.proc.poll(), "the program ended")

    def try_hide(self, app, iconify, win, item):
        """Closes the window; True once that hid it. A close that minimised it
        (the client had not yet read the new list) is undone first."""
        outcome = self.close_and_see(app, iconify, win)
        if outcome == "hidden":
            return True
        item.click_menu("显示窗口")
        wait_for(app.is_visible, what="the window back")
        return False


if __name__ == "__main__":
    unittest.main()
