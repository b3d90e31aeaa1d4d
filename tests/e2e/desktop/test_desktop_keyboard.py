# SPDX-License-Identifier: MIT
"""Keyboard only, under a real window manager (openbox): the focus starts on the
view's first control, Tab and Shift-Tab walk the controls in reading order,
Enter in the IP field moves on, space and Enter press buttons, the focused
control is drawn differently, and a dialog takes the focus and gives it back.
Keys are real key events (XTest, through xdotool)."""

import subprocess
import unittest

import pyatspi

import desktops
from fenlo_e2e import App, ProfileHome, wait_for


def focused(app):
    """(role, name) of the app's control with the keyboard focus, or None."""
    def has_focus(a):
        try:
            return a.getState().contains(pyatspi.STATE_FOCUSED)
        except Exception:
            return False
    a = pyatspi.findDescendant(app.accessible(), has_focus)
    return (a.getRoleName(), a.name) if a is not None else None


def wait_focus(app, role, name, what=""):
    wait_for(lambda: focused(app) == (role, name), 10,
             what="the focus on %s %r %s(it is on %r)" % (role, name, what, focused(app)))


def picture_of(accessible):
    """The screen's pixels under a control, as bytes (RGB)."""
    ext = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return subprocess.run(["import", "-window", "root", "-crop",
                           "%dx%d+%d+%d" % (ext.width, ext.height, ext.x, ext.y), "rgb:-"],
                          capture_output=True, check=True).stdout


CREDENTIAL = ("text", "连接凭证")
IP = ("text", "IP")


class KeyboardOnly(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = desktops.Openbox().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.d.__exit__(None, None, None)

    def keys(self, *keys):
        self.d.key(*keys)

    def test_credential_view_fields_buttons_and_a_dialog(self):
        # No profile: the screen opens with the credential view.
        with App() as app:
            try:
                app.settled_window()
                wait_focus(app, *CREDENTIAL, what="at start ")
                self.d.type("sim-kbd-credential")
                token = app.find(*CREDENTIAL)
                wait_for(lambda: token.queryText().getText(0, -1) == "sim-kbd-credential",
                         what="the typed credential in its field")

                self.keys("Tab")
                wait_focus(app, *IP)
                self.d.type("1.2.3")
                self.keys("Return")  # moves on, submits nothing
                wait_focus(app, "push button", "连接", "after Enter in the IP field ")
                self.assertEqual(app.texts("dialog"), [])

                # Visibly marked: the button looks different with the focus.
                button = app.find("push button", "连接")
                with_focus = picture_of(button)
                self.keys("shift+Tab")
                wait_focus(app, *IP)
                self.assertNotEqual(picture_of(button), with_focus,
                                    "the focused button looks the same as without the focus")
                self.keys("shift+Tab")
                wait_focus(app, *CREDENTIAL)
                self.keys("Tab", "Tab")
                wait_focus(app, "push button", "连接")

                # Space presses it: the address is checked.
                self.keys("space")
                app.find("label", "IP地址格式错误")

                # A valid address, and nothing serves the token host: the error
                # dialog takes the focus on its button; Enter closes it and the
                # focus is back on 连接.
                self.keys("shift+Tab")
                wait_focus(app, *IP)
                self.keys("ctrl+a", "BackSpace")
                self.keys("Tab", "Return")
                dialog = app.find("dialog", "错误", timeout=30)
                wait_focus(app, "push button", "关闭", "in the dialog ")
                self.keys("Return")
                wait_for(lambda: not app.texts("dialog"), what="the dialog to close")
                wait_focus(app, "push button", "连接", "after the dialog closed ")
                self.assertTrue(app.accessible().getChildAtIndex(0).getState().contains(
                    pyatspi.STATE_ACTIVE), "the window did not get the focus back")
                del dialog
            except AssertionError:
                self.d.screenshot("keyboard-credential-view")
                raise

    def test_details_view_connect_disconnect_and_both_switches(self):
        home = ProfileHome()
        try:
            with App(home=home.path) as app:
                try:
                    app.settled_window()
                    app.find("label", "测试线路")
                    wait_focus(app, "push button", "凭证输入", "at start ")
                    self.keys("Tab")
                    wait_focus(app, "push button", "连接")
                    # Enter connects; the focus follows to 断开连接, which takes its place.
                    self.keys("Return")
                    app.find("push button", "断开连接", timeout=20)
                    wait_focus(app, "push button", "断开连接", "once connecting ")
                    app.find("label", "已连接", timeout=30)
                    self.keys("space")
                    app.find("label", "未连接", timeout=20)
                    wait_focus(app, "push button", "连接", "once disconnected ")

                    # 凭证输入 by keyboard: the credential view, its field focused.
                    self.keys("shift+Tab")
                    wait_focus(app, "push button", "凭证输入")
                    self.keys("space")
                    wait_focus(app, *CREDENTIAL, "in the credential view ")
                    # In reading order: the name row's 查看详情 comes before the
                    # field, 连接 last, and Tab goes round.
                    order = [focused(app)]
                    for _ in range(3):
                        self.keys("Tab")
                        wait_for(lambda: focused(app) != order[-1], what="the focus to move")
                        order.append(focused(app))
                    self.assertEqual(order[:3], [CREDENTIAL, IP, ("push button", "连接")])
                    self.keys("shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
                    wait_focus(app, "push button", "查看详情")
                    self.keys("Return")
                    app.find("label", "网络掩码:")
                    wait_focus(app, "push button", "凭证输入", "back in the details view ")
                except AssertionError:
                    self.d.screenshot("keyboard-details-view")
                    raise
        finally:
            home.remove()


if __name__ == "__main__":
    unittest.main()
