# SPDX-License-Identifier: MIT
import os
import time
import unittest

from fenlo_e2e import App, ProfileHome, stays, wait_for
from test_engine import built_with_the_fake_helper
from tray_bus import Watcher
from x11 import IconifyRequests, request_close


class TrayWithAWatcher(unittest.TestCase):
    """A panel that shows StatusNotifierItems is there (the watcher stand-in)."""

    def test_item_registers_with_title_tooltip_and_the_two_menu_entries(self):
        with Watcher() as watcher, App() as app:
            item = watcher.item()
            self.assertEqual(item.prop("Title"), "朔禾")
            self.assertEqual(item.prop("ToolTip")[2], "朔禾加速器")
            self.assertFalse(item.prop("ItemIsMenu"))
            self.assertEqual([label for _, label in item.menu_items()], ["显示窗口", "退出"])
            line = app.wait_line("icon path:")
            self.assertEqual(line, "icon path:" + os.getcwd() + "\\assets/app_icon.png")

    def test_clicks_are_logged_and_right_click_shows_the_window(self):
        with Watcher() as watcher, App() as app:
            item = watcher.item()
            item.menu_items()  # the set-up has finished
            win = app.settled_window()
            request_close(win)
            wait_for(lambda: not app.is_visible(), what="the window to hide")
            item.activate(100, 100)
            app.wait_line("eventName: click")
            item.context_menu(100, 100)
            app.wait_line("eventName: right-click")
            wait_for(app.is_visible, what="right-click to show the window")

    def test_close_hides_and_show_window_brings_it_back(self):
        with Watcher() as watcher, App() as app:
            item = watcher.item()
            item.menu_items()
            app.find("label", "设置")
            request_close(app.settled_window())
            wait_for(lambda: not app.is_visible(), what="the window to hide")
            stays(lambda: app.proc.poll() is None, 0.3, what="the program runs on after the close")
            item.click_menu("显示窗口")
            wait_for(app.is_visible, what="the window to come back")
            app.find("label", "设置")

    def test_quit_removes_the_item_and_exits_zero_after_a_second(self):
        with Watcher() as watcher, App() as app:
            item = watcher.item()
            item.menu_items()
            clicked = time.monotonic()
            item.click_menu("退出")
            gone = watcher.wait_gone(item)
            self.assertIsNone(app.proc.poll(), "the item only left with the process")
            self.assertEqual(app.wait_exit(timeout=10), 0)
            ended = time.monotonic()
            self.assertGreaterEqual(ended - clicked, 1.0, "did not wait its second")
            self.assertGreaterEqual(ended - gone, 0.9, "the item left late")


@unittest.skipUnless(built_with_the_fake_helper(),
                     "the build's pkexec setting does not point at the fake helper (see scripts/test)")
class QuitWhileConnected(unittest.TestCase):
    """The engine simulator runs where the client's kill cannot reach it, as a
    root engine under pkexec does: only "stop" ends it."""

    def setUp(self):
        self.profile_home = ProfileHome(key='tray-quit')
        self.home = self.profile_home.path
        self.record = self.profile_home.record
        self.record_lines = self.profile_home.record_lines

    def tearDown(self):
        self.profile_home.remove()

    def test_quit_stops_the_engine_removes_the_item_and_exits_zero(self):
        with Watcher() as watcher, App(home=self.home, env={"FAKE_PKEXEC_MODE": "shield"}) as app:
            item = watcher.item()
            item.menu_items()
            app.find("label", "测试线路")
            app.press("连接")
            app.wait_line("Server Node", timeout=15)
            app.find("label", "已连接")
            clicked = time.monotonic()
            item.click_menu("退出")
            watcher.wait_gone(item)
            self.assertEqual(app.wait_exit(timeout=10), 0)
            self.assertGreaterEqual(time.monotonic() - clicked, 1.0, "did not wait its second")
            wait_for(lambda: any(l.startswith("stop from 127.0.0.1:") for l in self.record_lines()),
                     what="the engine to receive stop")
            wait_for(lambda: "exit 0" in self.record_lines(), what="the engine to exit 0")


class NoTray(unittest.TestCase):
    """No StatusNotifierWatcher on the bus and no XEmbed tray on the screen."""

    def test_close_minimises_instead_of_hiding(self):
        with IconifyRequests() as iconify, App() as app:
            app.find("label", "设置")
            app.wait_line("icon path:")
            win = app.settled_window()
            # Whether the tray set-up is still looking for a watcher or has found
            # none, nothing shows an icon: the close minimises.
            request_close(win)
            wait_for(lambda: int(win) in iconify.poll(), what="a request to minimise")
            stays(lambda: app.is_visible() and app.proc.poll() is None, 0.3,
                  what="the window stays (minimised, not hidden) and the program runs")


if __name__ == "__main__":
    unittest.main()
