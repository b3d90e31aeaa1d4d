# SPDX-License-Identifier: MIT
"""The window closed and brought back from the tray, over and over: a close
request hides it; the tray's "显示窗口" entry and a right-click on the icon
(the Linux meaning of the two clicks) show it again, in turn. At the end it is
the same window, shown where it was, and the client's descriptors and memory
are where they were after the first rounds.

FENLO_SOAK_WINDOW_CYCLES sets the number of rounds (100 here; scripts/soak
runs 1000)."""

import unittest

from Xlib import X, display

from fenlo_e2e import App, wait_for, window_geometry, window_name
from soak_probe import Figures, count, describe_growth, settled_fds
from tray_bus import Watcher
from x11 import request_close

WARM_UP = 10
# The window's widgets are hidden and shown, never rebuilt, so nothing should
# accumulate; the bound leaves room for the allocator and the toolkit's caches
# while still catching a leak of a kilobyte a round over 1000 rounds.
RSS_GROWTH_LIMIT_KIB = 2 * 1024


class HideAndShowSoak(unittest.TestCase):

    def setUp(self):
        self.cycles = count("FENLO_SOAK_WINDOW_CYCLES", 100)
        self.x = display.Display()

    def tearDown(self):
        self.x.close()

    def mapped(self, win):
        w = self.x.create_resource_object("window", int(win))
        return w.get_attributes().map_state == X.IsViewable

    def test_hide_and_show_keep_the_window_and_the_process_flat(self):
        with Watcher() as watcher, App() as app:
            item = watcher.item()
            item.menu_items()  # the tray's set-up has finished
            app.find("label", "设置")
            win = app.settled_window()
            geometry = window_geometry(win)
            pid = app.proc.pid
            figures = Figures("window", pid)
            start = figures.sample(0)
            every = min(100, max(10, self.cycles // 10))
            baseline = baseline_fds = None
            shown_by = {"显示窗口": 0, "right-click": 0}
            for n in range(1, self.cycles + 1):
                request_close(win)
                wait_for(lambda: not self.mapped(win), what="round %d: the window to hide" % n)
                if n % 2:
                    item.click_menu("显示窗口")
                    shown_by["显示窗口"] += 1
                else:
                    item.context_menu(100, 100)
                    shown_by["right-click"] += 1
                wait_for(lambda: self.mapped(win), what="round %d: the window to come back" % n)
                if n == min(WARM_UP, self.cycles):
                    baseline_fds = settled_fds(pid, 0, timeout=0.3)
                    baseline = figures.sample(n)
                elif n > WARM_UP and (n % every == 0 or n == self.cycles):
                    fds = settled_fds(pid, len(baseline_fds))
                    figures.sample(n)
                    self.assertLessEqual(len(fds), len(baseline_fds),
                                         "descriptors grew by round %d: %s"
                                         % (n, describe_growth(baseline_fds, fds)))
            end = figures.samples[-1]

            # The same window, shown, focused, where and as large as it was.
            self.assertEqual(app.windows(), [win])
            self.assertEqual(window_geometry(win), geometry)
            self.assertEqual(window_name(win), "朔禾加速器")
            app.settled_window()
            app.find("label", "设置")
            self.assertEqual(item.prop("Title"), "朔禾", "the tray item went away")
            self.assertEqual(sum(l == "eventName: right-click" for l in app.stdout()),
                             shown_by["right-click"])
            self.assertIsNone(app.proc.poll(), "the client ended")
            print("soak window: %d rounds in %.0f s; fds %d -> %d (after warm-up %d), "
                  "RSS %d -> %d KiB (after warm-up %d)"
                  % (self.cycles, end["seconds"], start["fds"], end["fds"], baseline["fds"],
                     start["rss_kib"], end["rss_kib"], baseline["rss_kib"]), flush=True)
            self.assertLessEqual(end["rss_kib"] - baseline["rss_kib"], RSS_GROWTH_LIMIT_KIB,
                                 "resident memory grew by %d KiB"
                                 % (end["rss_kib"] - baseline["rss_kib"]))


if __name__ == "__main__":
    unittest.main()
