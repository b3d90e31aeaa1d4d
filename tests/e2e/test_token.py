# SPDX-License-Identifier: MIT
import json
import os
import shutil
import stat
import tempfile
import unittest

from fenlo_e2e import App, BUILD

import fenlo_support  # noqa: E402  (after fenlo_e2e, which puts tests/support on the path)

TOKEN_SIM = os.path.join(BUILD, "sim", "token-sim", "token-sim")
PKI = os.path.join(BUILD, "sim", "pki")
PORT = 47443


def cache_value(name):
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def built_against_token_sim():
    return (cache_value("FENLO_TOKEN_HOST") == "localhost:%d" % PORT and
            cache_value("FENLO_EXTRA_CA_FILE") == os.path.join(PKI, "ca.pem"))


def start_token_sim(case, *options):
    """Starts token-sim on the build's token port for one test case; it is
    stopped when the case's clean-ups run."""
    try:
        sim, _ = fenlo_support.start_token_sim(TOKEN_SIM, PKI, PORT, options)
    except RuntimeError as e:
        case.fail(str(e))

    def stop():
        sim.terminate()
        sim.wait(timeout=10)
        sim.stdout.close()

    case.addCleanup(stop)
    return sim


def sim_profile(ip):
    """What token-sim answers for a successful credential, in its order."""
    return {"success": True, "name": "模拟网络-sim", "ip": ip or "10.144.0.2",
            "mask": "255.255.255.0", "server": "127.0.0.1:47500",
            "secretKey": "c2ltLXNlY3JldC1rZXk=", "password": "sim-engine-password",
            "routes": ["10.144.0.0/16", "192.168.77.0/24"], "mtu": 1380, "ratio": 0.5,
            "relay": {"host": "relay.example", "port": 7000}}


@unittest.skipUnless(built_against_token_sim(),
                     "the build's token host and CA do not point at token-sim (see scripts/test)")
class TokenFromTheScreen(unittest.TestCase):
    """A credential typed into the screen is exchanged with token-sim on the
    build's token host."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="fenlo-home-")
        self.record = os.path.join(self.home, "token-record.jsonl")
        self.addCleanup(shutil.rmtree, self.home, True)
        start_token_sim(self, "--record", self.record)

    def profile_path(self):
        return os.path.join(self.home, ".conf", "quorl.conf")

    def received(self):
        try:
            with open(self.record) as f:
                return [json.loads(line) for line in f]
        except OSError:
            return []

    def assert_never_printed(self, app, *secrets):
        out = "\n".join(app.stdout() + app.stderr())
        for secret in secrets:
            self.assertNotIn(secret, out)

    def test_refused_credentials_show_the_dialog_then_the_error_line(self):
        with App(home=self.home) as app:
            app.find("push button", "连接")
            app.set_text("text", "连接凭证", "sim:401")
            app.press("连接")
            app.find("dialog", "错误")
            app.find("label", "凭证验证错误")
            app.press("关闭")
            app.find("label", "获取凭证出错!")

            # Another refusal: the service's own words, shown as plain text.
            app.set_text("text", "连接凭证", "  sim:403\n")
            app.press("连接")
            app.find("label", "凭证已停用 <b>请联系管理员</b>")
            app.press("关闭")
            app.find("label", "获取凭证出错!")

            self.assertFalse(os.path.exists(self.profile_path()))
            self.assertEqual([r["parts"][0]["value"] for r in self.received()],
                             ["sim:401", "sim:403"])
            self.assert_never_printed(app, "sim:401", "sim:403")

    def test_a_good_credential_is_stored_shown_and_connected(self):
        credential = "e2e-credential-5b1c0d"  # any credential but "sim:..." is accepted
        with App(home=self.home) as app:
            app.find("push button", "连接")
            app.set_text("text", "连接凭证", "  %s  " % credential)
            app.set_text("text", "IP", "10.144.0.77")
            app.press("连接")
            app.find("label", "模拟网络-sim", timeout=20)
            app.find("label", "10.144.0.77")
            app.find("label", "255.255.255.0")

            expected = json.dumps(sim_profile("10.144.0.77"), ensure_ascii=False,
                                  separators=(",", ":"))
            with open(self.profile_path(), encoding="utf-8") as f:
                self.assertEqual(f.read(), expected)
            self.assertEqual(stat.S_IMODE(os.stat(self.profile_path()).st_mode), 0o600)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.profile_path())).st_mode),
                             0o700)

            sent = self.received()
            self.assertEqual(len(sent), 1)
            self.assertEqual([p["name"] for p in sent[0]["parts"]],
                             ["token", "ip", "deviceId", "deviceName"])
            self.assertEqual(sent[0]["parts"][0]["value"], credential)
            self.assertEqual(sent[0]["parts"][1]["value"], "10.144.0.77")

            # The engine is launched with the new profile straight away.
            app.find("label", "已连接", timeout=30)
            line = app.wait_line("Number of books about http: true.text:")
            self.assertIn('"secretKey":"***"', line)
            self.assert_never_printed(app, credential, "sim-engine-password",
                                      "c2ltLXNlY3JldC1rZXk=")

    def test_a_stored_profile_shows_the_details_at_start(self):
        os.makedirs(os.path.dirname(self.profile_path()))
        with open(self.profile_path(), "w", encoding="utf-8") as f:
            json.dump(sim_profile("10.144.0.9"), f, ensure_ascii=False, separators=(",", ":"))
        with App(home=self.home) as app:
            app.find("label", "10.144.0.9")
            labels = app.texts("label")
            for text in ("模拟网络-sim", "255.255.255.0", "未连接"):
                self.assertIn(text, labels)
            self.assertNotIn("请粘贴连接凭证", labels)
            app.find("push button", "凭证输入")
        self.assertEqual(self.received(), [], "nothing was sent at start")


if __name__ == "__main__":
    unittest.main()
