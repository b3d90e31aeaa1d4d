# SPDX-License-Identifier: MIT
import os
import shutil
import tempfile
import unittest

from fenlo_e2e import App, BUNDLE, screen_size, screenshot, wait_for, window_geometry, window_name


class Startup(unittest.TestCase):
    def test_opens_one_centred_window_and_shows_the_screen(self):
        with App(args=["--ignored", "参数"]) as app:
            app.wait_line("start fenlo application")
            win = app.window()
            self.assertEqual(window_name(win), "朔禾加速器")
            sw, sh = screen_size()
            wait_for(lambda: window_geometry(win) == ((sw - 400) // 2, (sh - 600) // 2, 400, 600),
                     what="a 400x600 window centred on the screen")
            frame = app.find("frame", "朔禾加速器")
            self.assertIsNotNone(frame)
            app.find("label", "设置")
            # A fresh home has no profile: the credential view follows the first frame.
            app.find("label", "请粘贴连接凭证")
            screenshot("startup")
            self.assertEqual(app.stdout()[0], "start fenlo application")

    def test_two_starts_give_two_independent_windows(self):
        with App() as first, App() as second:
            w1, w2 = first.window(), second.window()
            self.assertNotEqual(first.proc.pid, second.proc.pid)
            self.assertNotEqual(w1, w2)
            first.stop()
            self.assertIsNone(second.proc.poll(), "closing one must not end the other")
            second.find("label", "设置")

    def test_missing_client_library_is_a_clear_error(self):
        tmp = tempfile.mkdtemp()
        try:
            shutil.copy(os.path.join(BUNDLE, "fenlopc"), tmp)
            os.mkdir(os.path.join(tmp, "lib"))
            shutil.copy(os.path.join(BUNDLE, "lib", "libfenlo-runtime.so"), os.path.join(tmp, "lib"))
            app = App(program=os.path.join(tmp, "fenlopc")).start()
            try:
                status = app.wait_exit(20)
            finally:
                app.stop()
            self.assertEqual(status, 3)
            self.assertTrue(any("cannot load the client library" in l and "libfenlopc-client.so" in l
                                for l in app.stderr()), app.stderr())
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main()
