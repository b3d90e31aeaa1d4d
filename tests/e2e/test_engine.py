# SPDX-License-Identifier: MIT
import os
import unittest

from fenlo_e2e import App, BUILD, ProfileHome, wait_for

FAKE_PKEXEC = os.path.join(BUILD, "sim", "fake-pkexec")


def built_with_the_fake_helper():
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            return any(line.strip() == "FENLO_PKEXEC:STRING=" + FAKE_PKEXEC for line in f)
    except OSError:
        return False


@unittest.skipUnless(built_with_the_fake_helper(),
                     "the build's pkexec setting does not point at the fake helper (see scripts/test)")
class EngineFromTheScreen(unittest.TestCase):
    """Connect and disconnect pressed on the screen, with the engine simulator
    started through the fake pkexec."""

    def setUp(self):
        self.profile_home = ProfileHome(key='engine-only', simServerDelayMs=2000)
        self.home = self.profile_home.path
        self.record = self.profile_home.record
        self.record_lines = self.profile_home.record_lines

    def tearDown(self):
        self.profile_home.remove()

    def status(self, app):
        labels = app.texts("label")
        i = labels.index("连接状态:")
        return labels[i + 1]

    def wait_status(self, app, text, timeout=10.0):
        wait_for(lambda: self.status(app) == text, timeout, what="status %r" % text)

    def test_connect_then_disconnect(self):
        # The engine runs where the client's kill cannot reach it, as a root
        # engine under pkexec does: "stop" ends it.
        with App(home=self.home, env={"FAKE_PKEXEC_MODE": "shield"}) as app:
            app.find("label", "测试线路")
            self.assertEqual(self.status(app), "未连接")
            app.press("连接")
            self.wait_status(app, "连接中...")
            self.wait_status(app, "已连接")
            app.find("push button", "断开连接")
            app.wait_line("stdout event:[quorl] [OK] Quorl <<< ================ >>> Server Node")

            app.press("断开连接")
            self.wait_status(app, "未连接")
            wait_for(lambda: any(l.startswith("stop from 127.0.0.1:") for l in self.record_lines()),
                     what="the simulator to receive stop")
            wait_for(lambda: "exit 0" in self.record_lines(), what="the simulator to exit 0")
            app.wait_line("exitcode: ")
            app.find("push button", "连接")
            self.assertIsNone(app.proc.poll())

    def test_refused_elevation_stays_disconnected(self):
        with App(home=self.home, env={"FAKE_PKEXEC_MODE": "refuse"}) as app:
            app.find("label", "测试线路")
            app.press("连接")
            app.wait_line("exitcode: 126")
            app.find("label", "无法执行连接命令")
            self.assertEqual(self.status(app), "未连接")
            app.find("push button", "连接")
            self.assertEqual(self.record_lines(), [], "the engine must not start")
            self.assertIsNone(app.proc.poll(), "the client ended")


if __name__ == "__main__":
    unittest.main()
