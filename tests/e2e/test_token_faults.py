# SPDX-License-Identifier: MIT
"""Every way the token exchange can go wrong, from the screen: each case ends in
exactly one dialog text (or none), the error line and the status shown, the
client still running, and the profile file as it was (or as the service sent
it, when the exchange succeeded)."""

import contextlib
import json
import os
import shutil
import tempfile
import time
import unittest

from fenlo_e2e import App, stays, wait_for
from test_token import built_against_token_sim, sim_profile, start_token_sim

OLD_PROFILE = json.dumps({"success": True, "name": "旧线路", "ip": "10.9.0.1",
                          "mask": "255.255.0.0", "server": "198.51.100.1:4000"},
                         ensure_ascii=False, separators=(",", ":")).encode()
NEW_PROFILE = json.dumps(sim_profile(None), ensure_ascii=False, separators=(",", ":")).encode()
NO_NAME_PROFILE = json.dumps({k: v for k, v in sim_profile(None).items() if k != "name"},
                             ensure_ascii=False, separators=(",", ":")).encode()

NO_ANSWER = "获取凭证错误"
FAILED_LINE = "获取凭证出错!"


def unreadable(status):
    return "凭证服务的应答无法识别 (HTTP %d)" % status


# name, token-sim options (None: nothing listens), credential, old profile present,
# dialog (None: none), a stdout line the case must log, profile afterwards
# ("old": unchanged or still absent, else the bytes).
CASES = [
    ("service down", None, "sim:success", True, NO_ANSWER, None, "old"),
    ("reset before the answer", [], "sim:reset", True, NO_ANSWER, None, "old"),
    ("reset mid-answer", [], "sim:reset-mid", True, NO_ANSWER, None, "old"),
    ("certificate from another CA", ["--cert", "rogue-server"], "sim:success", True,
     NO_ANSWER, None, "old"),
    ("certificate for another host", ["--cert", "wrong-host"], "sim:success", False,
     NO_ANSWER, None, "old"),
    ("redirect to http", [], "sim:redirect-http", True,
     "凭证服务重定向到非 HTTPS 地址，已拒绝", "error:凭证服务重定向到非 HTTPS 地址，已拒绝", "old"),
    ("six redirects", [], "sim:redirect:6", True, "凭证服务重定向次数过多",
     "error:凭证服务重定向次数过多", "old"),
    ("10 MB answer", [], "sim:huge:10485760", True, "凭证服务的应答过大",
     "error:凭证服务的应答过大", "old"),
    ("HTML error page", [], "sim:nonjson", False, unreadable(502),
     "<html><body><h1>502 Bad Gateway</h1></body></html>", "old"),
    ("200 that is not JSON", [], "sim:badjson", True, unreadable(200),
     "error:" + unreadable(200), "old"),
    ("200 without success", [], "sim:nosuccess", True, unreadable(200),
     "error:" + unreadable(200), "old"),
    ("200 with a text success", [], "sim:nonbool", True, unreadable(200),
     "error:" + unreadable(200), "old"),
    ("error without message", [], "sim:nomessage", True, unreadable(400),
     "error:" + unreadable(400), "old"),
    ("error with a number as message", [], "sim:badmessage", True, unreadable(400),
     "error:" + unreadable(400), "old"),
    ("success false", [], "sim:false", True, None,
     'Number of books about http: false.text:{"success":false,"message":"***"}', "old"),
    ("201 with a profile", [], "sim:201", True, None, "Request failed with response: ", "old"),
]


def all_labels(app):
    """Names of every label, shown or not, in tree order."""
    out = []
    for a in app.find_all("label"):
        try:
            out.append(a.name)
        except Exception:
            pass
    return out


def status_text(app):
    labels = all_labels(app)
    return labels[labels.index("连接状态:") + 1]


def error_line(app):
    """The error line's text; "" when it is hidden or not made yet (the page
    makes it for the first error). It is the label between the app bar's title,
    the page's first label, and the details."""
    import pyatspi
    labels = app.find_all("label")
    names = [a.name for a in labels]
    above = names.index("名称:") - 1
    if above < 1:
        return ""
    line = labels[above]
    return line.name if line.getState().contains(pyatspi.STATE_SHOWING) else ""


def showing_dialogs(app):
    return app.texts("dialog")


class ProfileCases:
    """token-sim on the build's token port, and homes with or without an old profile."""

    def start_sim(self, options):
        return start_token_sim(self, *options)

    def make_home(self, old):
        home = tempfile.mkdtemp(prefix="fenlo-home-")
        self.addCleanup(shutil.rmtree, home, True)
        path = os.path.join(home, ".conf", "quorl.conf")
        if old:
            os.makedirs(os.path.dirname(path), mode=0o700)
            with open(path, "wb") as f:
                f.write(OLD_PROFILE)
            os.chmod(path, 0o600)
        return home, path

    @staticmethod
    def read(path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def assert_profile(self, path, before, expected):
        after = self.read(path)
        if expected == "old":
            self.assertEqual(after, before, "the profile file changed")
        else:
            self.assertEqual(after, expected)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        leftovers = [n for n in os.listdir(os.path.dirname(path))
                     if n != "quorl.conf"] if os.path.isdir(os.path.dirname(path)) else []
        self.assertEqual(leftovers, [], "files left beside the profile")

    def open_credential_view(self, app, old):
        if old:
            app.find("label", "旧线路")
            app.press("凭证输入")
        app.find("text", "连接凭证")

    def exchange(self, app, credential):
        mark = len(app.stdout())
        app.set_text("text", "连接凭证", credential)
        app.press("连接")
        return mark

    @contextlib.contextmanager
    def old_profile_app(self):
        """token-sim as it serves by default, a home with the old profile, and
        the client on its credential view: yields (app, profile path, engine
        log), the engine log being where the fake pkexec notes an engine start."""
        home, path = self.make_home(True)
        engine_log = os.path.join(home, "pkexec.log")
        self.start_sim([])
        with App(home=home, env={"FAKE_PKEXEC_LOG": engine_log}) as app:
            self.open_credential_view(app, True)
            yield app, path, engine_log

    def see_error_dialog(self, app, dialog, timeout=20):
        """The error dialog, the only one showing, with `dialog` in it (None: any text)."""
        app.find("dialog", "错误", timeout=timeout)
        if dialog is not None:
            app.find("label", dialog)
        self.assertEqual(showing_dialogs(app), ["错误"])

    def close_error_dialog(self, app):
        """关闭 on the error dialog leaves the failure on the error line."""
        app.press("关闭")
        wait_for(lambda: not showing_dialogs(app), what="the dialog to close")
        app.find("label", FAILED_LINE)
        self.assertEqual(error_line(app), FAILED_LINE)

    def assert_left_disconnected(self, app, path, before, profile="old"):
        """After an exchange that connected nothing: 未连接, the client running
        with nothing on standard error, and the profile as `profile` says
        (see assert_profile)."""
        self.assertEqual(status_text(app), "未连接")
        self.assertIsNone(app.proc.poll(), "the client ended")
        self.assertEqual(app.stderr(), [])
        self.assert_profile(path, before, profile)

    def assert_stored_and_connected(self, app, path):
        """The service's profile shown, stored in place of the old one, and connected."""
        app.find("label", "模拟网络-sim", timeout=20)
        self.assert_profile(path, OLD_PROFILE, NEW_PROFILE)
        app.find("label", "已连接", timeout=30)


@unittest.skipUnless(built_against_token_sim(),
                     "the build's token host and CA do not point at token-sim (see scripts/test)")
class TokenFaults(ProfileCases, unittest.TestCase):

    def test_fault_matrix(self):
        started = time.monotonic()
        for name, options, credential, old, dialog, log_line, profile in CASES:
            with self.subTest(name):
                home, path = self.make_home(old)
                before = self.read(path)
                if options is not None:
                    self.start_sim(options)
                with App(home=home) as app:
                    self.open_credential_view(app, old)
                    mark = self.exchange(app, credential)
                    if dialog is not None:
                        self.see_error_dialog(app, dialog)
                        self.close_error_dialog(app)
                    else:
                        app.wait_line(log_line, timeout=20, start=mark)
                        stays(lambda: not showing_dialogs(app) and error_line(app) == "", 0.3,
                              what="no dialog and no error line")
                    if log_line is not None:
                        app.wait_line(log_line, start=mark)
                    if old:
                        self.assertIn("未连接", app.texts("label"), "the status is on screen")
                    self.assert_left_disconnected(app, path, before, profile)
                self.doCleanups()
        print("token fault matrix: %d cases in %.1f s" % (len(CASES), time.monotonic() - started))

    def test_slow_service_keeps_the_screen_alive_then_connects(self):
        home, path = self.make_home(True)
        self.start_sim([])
        with App(home=home) as app:
            self.open_credential_view(app, True)
            t0 = time.monotonic()
            self.exchange(app, "sim:slow:4000")
            # While the answer is pending the screen still answers and nothing changed.
            app.set_text("text", "IP", "10.1.1.1")
            self.assertEqual(self.read(path), OLD_PROFILE)
            self.assertEqual(showing_dialogs(app), [])
            app.find("label", "模拟网络-sim", timeout=30)
            self.assertGreater(time.monotonic() - t0, 3.5)
            self.assert_profile(path, OLD_PROFILE, NEW_PROFILE)
            app.find("label", "已连接", timeout=30)
            self.assertEqual(showing_dialogs(app), [])

    def test_five_redirects_still_store_the_profile(self):
        with self.old_profile_app() as (app, path, _):
            self.exchange(app, "sim:redirect:5")
            self.assert_stored_and_connected(app, path)

    def test_while_connected_a_failure_sets_disconnected_and_a_refusal_changes_nothing(self):
        # Started from "connected", the status tells a failure (which sets
        # "disconnected") from an answer that changes nothing.
        home, path = self.make_home(True)
        self.start_sim([])
        with App(home=home) as app:
            app.find("label", "旧线路")
            app.press("连接")
            app.find("label", "已连接", timeout=20)
            app.press("凭证输入")
            mark = self.exchange(app, "sim:false")
            app.wait_line("Number of books about http: false", timeout=20, start=mark)
            mark = self.exchange(app, "sim:201")
            app.wait_line("Request failed with response: ", timeout=20, start=mark)
            stays(lambda: status_text(app) == "已连接", 0.3, what="the status stays 已连接")
            self.assertIn("已连接", app.texts("label"))
            self.assertEqual(showing_dialogs(app), [])
            self.assertEqual(error_line(app), "")

            self.exchange(app, "sim:nonjson")
            app.find("label", unreadable(502), timeout=20)
            app.press("关闭")
            app.find("label", FAILED_LINE)
            self.assertEqual(error_line(app), FAILED_LINE)
            self.assertEqual(status_text(app), "未连接")
            self.assertIn("未连接", app.texts("label"))
            self.assertIsNone(app.proc.poll())
            self.assert_profile(path, OLD_PROFILE, "old")

    def test_a_success_without_name_is_stored_but_not_shown(self):
        # The service's success answer is stored whole; the screen cannot show it
        # ("Couldn't read file") and the engine refuses it on standard error.
        home, path = self.make_home(True)
        self.start_sim([])
        with App(home=home) as app:
            self.open_credential_view(app, True)
            mark = self.exchange(app, "sim:noname")
            app.wait_line("Couldn't read file", timeout=20, start=mark)
            app.wait_line("exitcode: 1", timeout=20, start=mark)
            app.find("label", "无法执行连接命令")
            self.assertEqual(error_line(app), "无法执行连接命令")
            self.assertEqual(status_text(app), "未连接")
            self.assertEqual(showing_dialogs(app), [])
            self.assertIn("旧线路", all_labels(app), "the screen keeps the old name")
            self.assertIsNone(app.proc.poll())
            self.assert_profile(path, OLD_PROFILE, NO_NAME_PROFILE)


if __name__ == "__main__":
    unittest.main()
