# SPDX-License-Identifier: MIT
"""The tray icon shows the connection's state, and desktop notifications tell
a user who is not looking at the window when it comes up or goes down."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from Xlib import X, display

from fenlo_e2e import App, ProfileHome, stays, wait_for
from notify_bus import NotificationService
from test_engine import built_with_the_fake_helper
from test_token import built_against_token_sim, start_token_sim
from tray_bus import Watcher
from x11 import request_close

TITLE = "朔禾加速器"
LINE = "测试线路"
ADDRESS = "10.1.0.2"
UP = ("fenlopc-connected", "Active", TITLE, "已连接\n名称: %s\nIP: %s" % (LINE, ADDRESS))
DOWN = ("fenlopc-disconnected", "Active", TITLE, "未连接")
STATES = ("disconnected", "connecting", "connected", "failed")


def focus_elsewhere(win):
    """Takes the keyboard focus from the window, as switching to another
    program does: the window stays on screen but is no longer the active one."""
    d = display.Display()
    try:
        d.set_input_focus(X.NONE, X.RevertToNone, X.CurrentTime)
        d.sync()
    finally:
        d.close()
    wait_for(lambda: x_focus() != win, what="the focus to leave the window")


def x_focus():
    return subprocess.run(["xdotool", "getwindowfocus"], capture_output=True,
                          text=True).stdout.strip()


def engine_pid(profile_home):
    """The newest engine's process id."""
    starts = [line for line in profile_home.record_lines() if line.startswith("start ")]
    return int(starts[-1].split()[-1]) if starts else None


def kill_engine(profile_home):
    """Ends the engine from outside, as a crash or an OOM kill does."""
    pid = wait_for(lambda: engine_pid(profile_home), what="the engine's start")
    os.kill(pid, signal.SIGKILL)


@unittest.skipUnless(built_with_the_fake_helper(),
                     "the build's pkexec setting does not point at the fake helper (see scripts/test)")
class IconFollowsTheConnection(unittest.TestCase):

    def home(self, **members):
        h = ProfileHome(key="tray-state", **members)
        self.addCleanup(h.remove)
        return h

    def wait_state(self, item, expected, what):
        return wait_for(lambda: item.state() == expected, 20,
                        what="%s: the item to show %r (it shows %r)" % (what, expected,
                                                                        item.state()))

    def test_each_state_in_icon_status_and_tooltip(self):
        h = self.home(simServerDelayMs=1500)
        with Watcher() as watcher, App(home=h.path) as app:
            item = watcher.item()
            app.find("label", LINE)
            self.wait_state(item, DOWN, "at start")
            self.assertEqual(item.prop("Title"), "朔禾")
            # The theme beside the executable holds every state at every size.
            theme = item.prop("IconThemePath")
            for state in STATES:
                for size in (16, 22, 24, 32, 48, 64, 96):
                    path = os.path.join(theme, "hicolor", "%dx%d" % (size, size), "status",
                                        "fenlopc-%s.png" % state)
                    self.assertTrue(os.path.isfile(path), path)
            # Hosts that draw pixels get the state's own pictures.
            sizes = sorted(w for w, _, _ in item.prop("IconPixmap"))
            self.assertIn(16, sizes)
            self.assertIn(96, sizes)

            item.record_signals()
            app.press("连接")
            self.wait_state(item, ("fenlopc-connecting", "Active", TITLE, "连接中..."),
                            "the tap line")
            self.wait_state(item, UP, "the server node line")
            app.press("断开连接")
            self.wait_state(item, DOWN, "the user's disconnect")
            self.assertEqual(item.prop("AttentionIconName"), "")
            seen = item.signals()
            for signal_name in ("NewIcon", "NewToolTip"):
                self.assertIn(signal_name, seen)
            # The menu is the same two items, whatever the state.
            self.assertEqual([label for _, label in item.menu_items()], ["显示窗口", "退出"])

    def test_an_engine_that_dies_while_connecting_needs_attention(self):
        h = self.home(simScenario="crash")
        with Watcher() as watcher, App(home=h.path) as app:
            item = watcher.item()
            app.find("label", LINE)
            item.record_signals()
            app.press("连接")
            wait_for(lambda: item.prop("IconName") == "fenlopc-failed", 20,
                     what="the failed picture")
            icon, status, title, description = item.state()
            self.assertEqual(status, "NeedsAttention")
            self.assertEqual(title, TITLE)
            self.assertTrue(description.startswith("未连接\n"), description)
            self.assertEqual(item.prop("AttentionIconName"), "fenlopc-failed")
            wait_for(lambda: "NewStatus" in item.signals(), what="NewStatus")

    def test_the_icon_shows_a_connection_lost_while_up(self):
        h = self.home()
        with Watcher() as watcher, App(home=h.path) as app:
            item = watcher.item()
            app.find("label", LINE)
            app.press("连接")
            self.wait_state(item, UP, "connected")
            kill_engine(h)
            wait_for(lambda: item.prop("Status") == "NeedsAttention", 20,
                     what="the lost connection to need attention")
            self.assertEqual(item.prop("IconName"), "fenlopc-failed")
            self.assertEqual(item.prop("ToolTip")[3], "未连接\n连接已断开")
            # A new attempt is the user's answer: up again, nothing needs attention.
            app.press("连接")
            self.wait_state(item, UP, "connected again")


@unittest.skipUnless(built_with_the_fake_helper(),
                     "the build's pkexec setting does not point at the fake helper (see scripts/test)")
class Notifications(unittest.TestCase):

    def home(self, **members):
        h = ProfileHome(key="tray-notes", **members)
        self.addCleanup(h.remove)
        return h

    def test_up_then_lost_replace_each_other_and_a_click_shows_the_window(self):
        h = self.home()
        # A tray to hide the window into.
        with NotificationService() as notes, Watcher() as watcher, App(home=h.path) as app:
            watcher.item().menu_items()
            app.find("label", LINE)
            win = app.settled_window()
            focus_elsewhere(win)
            app.press("连接")
            up = notes.wait_notify(1)
            self.assertEqual(up["summary"], "朔禾加速器已连接")
            self.assertIn(LINE, up["body"])
            self.assertIn(ADDRESS, up["body"])
            self.assertIn("default", up["actions"][::2], "a click must do something")
            self.assertNotEqual(up["hints"].get("urgency"), 2, "a success need not stay")

            request_close(win)
            wait_for(lambda: not app.is_visible(), what="the window to hide")
            kill_engine(h)
            lost = notes.wait_notify(2)
            self.assertEqual(lost["summary"], "朔禾加速器连接已断开")
            self.assertEqual(lost["replaces"], up["id"], "a second notification stacked up")
            self.assertEqual(lost["hints"].get("urgency"), 2, "a failure must stay until dismissed")
            self.assertEqual(lost["timeout"], -1)

            notes.invoke(lost["id"])
            wait_for(app.is_visible, what="a click on the notification to show the window")
            stays(lambda: len(notes.notifies()) == 2, 0.5, what="nothing more is notified")

    def test_a_failed_token_request_is_notified(self):
        if not built_against_token_sim():
            self.skipTest("the build's token host and CA do not point at token-sim")
        start_token_sim(self)
        home = tempfile.mkdtemp(prefix="fenlo-home-")
        self.addCleanup(shutil.rmtree, home, True)
        with NotificationService() as notes, App(home=home) as app:
            app.find("text", "连接凭证")
            win = app.settled_window()
            focus_elsewhere(win)
            app.set_text("text", "连接凭证", "sim:nonjson")
            app.press("连接")
            failed = notes.wait_notify(1)
            self.assertEqual(failed["summary"], "朔禾加速器连接失败")
            self.assertEqual(failed["body"], "获取凭证出错!")
            self.assertEqual(failed["hints"].get("urgency"), 2)

    def test_nothing_while_the_window_is_the_active_one(self):
        h = self.home()
        with NotificationService() as notes, Watcher() as watcher, App(home=h.path) as app:
            item = watcher.item()
            app.find("label", LINE)
            app.settled_window()
            app.press("连接")
            wait_for(lambda: item.state() == UP, 20, what="connected")
            kill_engine(h)
            wait_for(lambda: item.prop("IconName") == "fenlopc-failed", 20,
                     what="the icon to show the loss")
            stays(lambda: notes.notifies() == [], 0.5, what="no notification")

    def test_without_a_notification_service_nothing_breaks(self):
        h = self.home()
        with Watcher() as watcher, App(home=h.path) as app:
            item = watcher.item()
            app.find("label", LINE)
            focus_elsewhere(app.settled_window())
            app.press("连接")
            wait_for(lambda: item.state() == UP, 20, what="connected")
            kill_engine(h)
            wait_for(lambda: item.prop("IconName") == "fenlopc-failed", 20,
                     what="the icon to show the loss")
            app.press("连接")
            wait_for(lambda: item.state() == UP, 20, what="connected again")
            self.assertIsNone(app.proc.poll())
            self.assertEqual([l for l in app.stderr() if "CRITICAL" in l or "WARNING" in l], [])


if __name__ == "__main__":
    unittest.main()
