# SPDX-License-Identifier: MIT
import unittest


from fenlo_e2e import App, wait_for, window_name
from tray_bus import Watcher
from x11 import FakeWindowManager, request_close


class WindowBehaviour(unittest.TestCase):
    def test_close_request_hides_the_window_and_the_process_stays(self):
        # Hiding needs a tray to come back from (without one, close minimises).
        with Watcher() as watcher, App() as app:
            app.wait_line("start fenlo application")
            watcher.item().menu_items()
            win = app.window()
            app.find("label", "设置")
            request_close(win)
            wait_for(lambda: not app.is_visible(), what="the window to hide")
            self.assertIsNone(app.proc.poll(), "closing the window ended the program")

    def test_title_in_a_header_bar_under_gnome_shell(self):
        with FakeWindowManager("GNOME Shell"):
            with App() as app:
                app.window()
                app.find("frame", "朔禾加速器")
                # The header bar carries the title and a close button.
                app.find("label", "朔禾加速器")
                buttons = [b.name for b in app.find_all("push button")]
                self.assertIn("Close", buttons)

    def test_plain_title_under_another_window_manager(self):
        with FakeWindowManager("Openbox"):
            with App() as app:
                win = app.window()
                self.assertEqual(window_name(win), "朔禾加速器")
                app.find("label", "设置")
                labels = app.texts("label")
                self.assertNotIn("朔禾加速器", labels, "a header bar was used")


if __name__ == "__main__":
    unittest.main()
