# SPDX-License-Identifier: MIT
"""What a screen reader finds in the window: a toast is announced as a
notification named by its text, and no control or picture carries an English
name (the texts are Chinese; "IP" is the screen's own word)."""

import re
import unittest

import pyatspi

from fenlo_e2e import App, ProfileHome, wait_for

# Latin words the screen itself shows.
OWN_WORDS = {"IP"}
WORD = re.compile(r"[A-Za-z]{2,}")


def walk(node):
    """Every node under `node`; one that leaves the tree meanwhile (a toast
    fading out) is passed over with what is under it."""
    yield node
    try:
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    for child in children:
        if child is not None:
            yield from walk(child)


def english_names(app):
    """(role, name) of every node under the program's windows whose name holds
    a Latin word other than the screen's own."""
    found = []
    root = app.accessible()
    for i in range(root.childCount):
        for node in walk(root.getChildAtIndex(i)):
            try:
                name, role = node.name or "", node.getRoleName()
            except Exception:
                continue  # gone meanwhile
            if set(WORD.findall(name)) - OWN_WORDS:
                found.append((role, name))
    return found


class ScreenReader(unittest.TestCase):

    def test_a_toast_is_a_notification_named_by_its_text(self):
        with App() as app:
            app.find("push button", "连接")
            app.press("连接")  # no credential: a toast says so
            toast = app.find("notification", "必须填写连接凭证")
            self.assertEqual(toast.getRole(), pyatspi.ROLE_NOTIFICATION)
            self.assertEqual(english_names(app), [])
            # It leaves the tree with the toast.
            def notifications():
                out = []
                for n in walk(app.accessible()):
                    try:
                        if n.getRoleName() == "notification":
                            out.append(n)
                    except Exception:
                        pass  # gone meanwhile
                return out
            wait_for(lambda: not notifications(), timeout=15, what="the toast to leave the tree")

    def test_no_english_names_in_either_view(self):
        home = ProfileHome()
        try:
            with App(home=home.path) as app:
                app.find("label", "测试线路")
                self.assertEqual(english_names(app), [], "details view")
                app.press("凭证输入")
                app.find("push button", "查看详情")
                self.assertEqual(english_names(app), [], "credential view")
        finally:
            home.remove()


if __name__ == "__main__":
    unittest.main()
