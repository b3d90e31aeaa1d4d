# SPDX-License-Identifier: MIT
"""Every way the engine launch can go wrong, from the screen: each case ends in
exactly the error line and status its output calls for, no dialog, the client
still running and the profile file byte for byte as it was."""

import os
import time
import unittest

from fenlo_e2e import App, ProfileHome, stays, wait_for
from test_engine import FAKE_PKEXEC, built_with_the_fake_helper
from test_token_faults import error_line, showing_dialogs, status_text

NO_TAP = ("没有找到TAP网络驱动器,或已被占用,您可以在任务管理器中检查是否有多个quorl.exe进程,删掉后重试."
          "或者在设备管理器中检查是否有TAP网络设备,如没有则在菜单点击安装朔禾网络驱动器")
NO_ADDRESS = "无法设置网络驱动器的网卡IP,可能被占用.您可以在任务管理器中检查是否有多个quorl.exe进程,删掉后重试"
CANNOT_RUN = "无法执行连接命令"
SERVER_LINE = "[quorl] [OK] Quorl <<< ================ >>> Server Node"

# name, simulator scenario, helper mode, stdout lines to wait for (in order),
# then the status and error line ("" for none) shown at the end.
CASES = [
    ("crash after the tap line", "crash", "exec",
     ["stdout event:Created local tap device IP", "exitcode: -6"], "未连接", ""),
    ("no tap device", "no-tap", "exec",
     ["stdout event:No Windows tap devices found", "exitcode: 1"], "未连接", NO_TAP),
    ("address line without the tap line", "netsh-only", "exec",
     ["stdout event:netsh interface ip set address"], "未连接", NO_ADDRESS),
    ("substrings split between reads", "split", "exec",
     ["stdout event:Created local tap de", "stdout event:" + "=" * 14 + " >>> Server Node"],
     "未连接", ""),
    ("tap and server lines in one read", "one-write", "exec",
     ["stdout event:Created local tap device IP"], "已连接", ""),
    ("elevation refused (126)", "normal", "refuse", ["stderr event:", "exitcode: 126"],
     "未连接", CANNOT_RUN),
    ("elevation not authorised (127)", "normal", "deny", ["stderr event:", "exitcode: 127"],
     "未连接", CANNOT_RUN),
]


@unittest.skipUnless(built_with_the_fake_helper(),
                     "the build's pkexec setting does not point at the fake helper (see scripts/test)")
class EngineFaults(unittest.TestCase):

    def home(self, **members):
        home = ProfileHome(**members)
        self.addCleanup(home.remove)
        path = os.path.join(home.path, ".conf", "quorl.conf")
        with open(path, "rb") as f:
            before = f.read()
        return home, path, before

    def wait_status(self, app, status, timeout=20.0, interval=0.05):
        try:
            wait_for(lambda: status_text(app) == status, timeout, interval,
                     what="status %r" % status)
        except AssertionError as e:
            # What the client saw, shortened: the flood's lines are long and many.
            tail = [l[:160] for l in app.stdout()[-8:]] + app.stderr()[-4:]
            raise AssertionError("%s; status %r; last output:\n%s"
                                 % (e, status_text(app), "\n".join(tail))) from None

    def assert_intact(self, app, path, before):
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before, "the profile file changed")
        self.assertEqual(os.listdir(os.path.dirname(path)), ["quorl.conf"])
        self.assertEqual(showing_dialogs(app), [])
        self.assertIsNone(app.proc.poll(), "the client ended")

    def wait_engine_gone(self, home):
        # An engine that outlives the client ends when its console closes; the
        # next case needs the control port.
        pids = [int(l.split()[2]) for l in home.record_lines() if l.startswith("start ")]

        def gone(pid):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] == "Z"
            except OSError:
                return True
        wait_for(lambda: all(gone(p) for p in pids), timeout=15,
                 what="the engine simulator to end")

    def test_fault_matrix(self):
        started = time.monotonic()
        for name, scenario, mode, lines, status, error in CASES:
            with self.subTest(name):
                home, path, before = self.home(simScenario=scenario, simServerDelayMs=2000)
                with App(home=home.path, env={"FAKE_PKEXEC_MODE": mode}) as app:
                    app.find("label", "测试线路")
                    app.press("连接")
                    mark = 0
                    for line in lines:
                        found = app.wait_line(line, timeout=20, start=mark)
                        mark = app.stdout().index(found) + 1
                    self.wait_status(app, status)
                    self.assertEqual(error_line(app), error)
                    stays(lambda: (status_text(app), error_line(app)) == (status, error), 0.3,
                          what="status %r and error line %r" % (status, error))
                    self.assert_intact(app, path, before)
                self.wait_engine_gone(home)
                self.doCleanups()
        print("engine fault matrix: %d cases in %.1f s" % (len(CASES), time.monotonic() - started))

    def test_warning_on_stderr_shows_disconnected_until_the_server_node(self):
        home, path, before = self.home(simScenario="stderr", simServerDelayMs=4000)
        with App(home=home.path, env={"FAKE_PKEXEC_MODE": "exec"}) as app:
            app.find("label", "测试线路")
            app.press("连接")
            self.wait_status(app, "连接中...")
            app.wait_line("stderr event:[quorl] warning", timeout=20)
            self.wait_status(app, "未连接")
            app.find("label", CANNOT_RUN)
            self.wait_status(app, "已连接")
            self.assertEqual(error_line(app), CANNOT_RUN)
            self.assert_intact(app, path, before)

    def test_hung_engine_then_disconnect(self):
        # The engine ignores "stop" and runs where the client's kill cannot reach it.
        home, path, before = self.home(simScenario="hang", simServerDelayMs=400)
        with App(home=home.path, env={"FAKE_PKEXEC_MODE": "shield"}) as app:
            app.find("label", "测试线路")
            app.press("连接")
            self.wait_status(app, "已连接")
            app.press("断开连接")
            wait_for(lambda: any(l.startswith("stop from 127.0.0.1:") for l in home.record_lines()),
                     what="the simulator to receive stop")
            app.wait_line("exitcode: ", timeout=20)
            self.wait_status(app, "未连接")
            app.find("push button", "连接")
            self.assertEqual(error_line(app), "")
            self.assertFalse(any(l.startswith("exit") for l in home.record_lines()),
                             "the hung engine is still running")
            self.assert_intact(app, path, before)
        self.wait_engine_gone(home)

    def test_flood_of_output(self):
        # 100 MB of engine output between the tap line and the server node.
        home, path, before = self.home(simScenario="flood", simServerDelayMs=200)
        with App(home=home.path, env={"FAKE_PKEXEC_MODE": "exec"}) as app:
            app.find("label", "测试线路")
            t0 = time.monotonic()
            app.press("连接")
            self.wait_status(app, "已连接", timeout=180, interval=0.5)
            took = time.monotonic() - t0
            self.assertEqual(error_line(app), "")
            self.assert_intact(app, path, before)
            app.press("断开连接")
            self.wait_status(app, "未连接")
            lines = len(app.stdout())
        print("flood: 100 MB of engine output handled in %.1f s (%d stdout lines)" % (took, lines))
        self.wait_engine_gone(home)

    def test_no_elevation_helper(self):
        hidden = FAKE_PKEXEC + ".hidden-%d" % os.getpid()
        os.rename(FAKE_PKEXEC, hidden)
        self.addCleanup(os.rename, hidden, FAKE_PKEXEC)
        home, path, before = self.home()
        with App(home=home.path) as app:
            app.find("label", "测试线路")
            app.press("连接")
            app.find("label", "无法找到sudo可执行文件")
            self.assertEqual(status_text(app), "未连接")
            self.assertEqual(error_line(app), "")
            app.find("push button", "连接")
            self.assertFalse([l for l in app.stdout() if "exitcode" in l or "event:" in l])
            self.assertEqual(home.record_lines(), [], "no engine started")
            self.assert_intact(app, path, before)


if __name__ == "__main__":
    unittest.main()
