# SPDX-License-Identifier: MIT
"""The end of the session must not leave the engine running: a signal runs the
quit path (the engine hears "stop", the program exits 0), and a display that
goes away still lets "stop" out before the program ends."""

import signal
import unittest

from fenlo_e2e import App, ProfileHome, wait_for
from fenlo_support import start_xvfb
from test_engine import built_with_the_fake_helper


def connect(app):
    app.find("label", "测试线路")
    app.press("连接")
    app.wait_line("Server Node", timeout=15)
    app.find("label", "已连接")


@unittest.skipUnless(built_with_the_fake_helper(),
                     "the build's pkexec setting does not point at the fake helper (see scripts/test)")
class SessionEndWhileConnected(unittest.TestCase):
    """The engine simulator runs where the client's kill cannot reach it, as a
    root engine under pkexec does: only "stop" ends it."""

    def setUp(self):
        self.home = ProfileHome(key="session-end")

    def tearDown(self):
        self.home.remove()

    def engine_stopped(self):
        wait_for(lambda: any(l.startswith("stop from 127.0.0.1:") for l in self.home.record_lines()),
                 what="the engine to receive stop")
        wait_for(lambda: "exit 0" in self.home.record_lines(), what="the engine to exit 0")

    def test_each_signal_stops_the_engine_and_exits_zero(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.tearDown()
                self.setUp()
                with App(home=self.home.path, env={"FAKE_PKEXEC_MODE": "shield"}) as app:
                    connect(app)
                    app.proc.send_signal(sig)
                    self.assertEqual(app.wait_exit(timeout=15), 0)
                    self.engine_stopped()

    def test_a_display_that_goes_away_still_stops_the_engine(self):
        # A display of this test's own, which it ends as a logout ends the X server.
        xvfb, number = start_xvfb()
        try:
            with App(home=self.home.path,
                     env={"FAKE_PKEXEC_MODE": "shield", "DISPLAY": ":%d" % number}) as app:
                connect(app)
                xvfb.terminate()
                xvfb.wait()
                # GDK's own handler would end the program at once, stop unsent.
                self.assertEqual(app.wait_exit(timeout=15), 1)
                self.engine_stopped()
                self.assertTrue(any("connection to the display" in l for l in app.stderr()),
                                app.stderr())
        finally:
            if xvfb.poll() is None:
                xvfb.terminate()
                xvfb.wait()


if __name__ == "__main__":
    unittest.main()
