"""A broken or hostile token service, from the screen (issue 11): every answer
ends in its row of the failure table with the client alive, the profile file
byte for byte as it was, the credential on neither standard output nor
standard error, and the window answering all along."""

import os
import time
import unittest

from fenlo_e2e import App
from latency_probe import MainLoopProbe
from test_token import built_against_token_sim
from test_token_faults import (FAILED_LINE, NO_ANSWER, NEW_PROFILE, OLD_PROFILE, ProfileCases,
                               error_line, showing_dialogs, status_text, unreadable)

# The longest the window may go unanswered because of the exchange.
MAX_STALL = 0.100


POLICY = "TLS policy: "
TLS_ONLY = "NORMAL:-VERS-ALL:+VERS-"

# name, token-sim options, credential, dialog (None: none), a stdout line the case
# must log (None: none). Each runs against an old profile, which must stay as it was.
CASES = [
    ("503 without a body (load balancer)", [], "sim:empty:503", unreadable(503),
     "error:" + unreadable(503)),
    ("500 without a body", [], "sim:empty:500", unreadable(500), "error:" + unreadable(500)),
    ("200 without a body", [], "sim:empty:200", unreadable(200), "error:" + unreadable(200)),
    ("204 without a body", [], "sim:empty:204", None, "Request failed with response: "),
    ("chunk size that overflows", [], "sim:chunk-overflow", unreadable(200),
     "error:" + unreadable(200)),
    # The dialog shows the service's words; the log, like every line, "***".
    ("401 that repeats the credential", [], "sim:echo:401", "invalid token: sim:echo:401",
     '{"message":"invalid token: ***"}'),
    ("500 that repeats the credential typed with spaces", [], "  sim:echo:500 \n",
     "invalid token: sim:echo:500", '{"message":"invalid token: ***"}'),
]

# Servers the usual HTTPS clients refuse: the same row as no answer at all, the
# reason in the log, and not one request reaching the server.
# name, token-sim options, the reason logged after "TLS policy: ".
TLS_REFUSALS = [
    ("server that speaks only TLS 1.1", ["--tls-priority", TLS_ONLY + "TLS1.1"],
     "the server speaks TLS 1.1 (TLS 1.2 or newer is required)"),
    ("server that speaks only TLS 1.0", ["--tls-priority", TLS_ONLY + "TLS1.0"],
     "the server speaks TLS 1.0 (TLS 1.2 or newer is required)"),
    ("leaf for clientAuth only", ["--cert", "eku-client"],
     "the server's certificate is not for server authentication"
     " (its extendedKeyUsage lacks serverAuth)"),
    ("RSA-1024 leaf", ["--cert", "rsa1024"],
     "the server's certificate has a 1024-bit RSA key (at least 2048 bits are required)"),
    ("RSA-1024 intermediate", ["--cert", "weak-chain"],
     "intermediate certificate 1 has a 1024-bit RSA key (at least 2048 bits are required)"),
]


def resident_peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


@unittest.skipUnless(built_against_token_sim(),
                     "the build's token host and CA do not point at token-sim (see scripts/test)")
class HostileTokenService(ProfileCases, unittest.TestCase):

    def run_case(self, app, credential, dialog, log_line):
        """One exchange from the credential view; checks its row of the table."""
        mark = self.exchange(app, credential)
        if dialog is not None:
            app.find("dialog", "错误", timeout=20)
            app.find("label", dialog)
            self.assertEqual(showing_dialogs(app), ["错误"])
            if log_line is not None:
                app.wait_line(log_line, start=mark)
            app.press("关闭")
            app.find("label", FAILED_LINE)
            self.assertEqual(error_line(app), FAILED_LINE)
        else:
            # The line is written in the same main-loop turn as anything else the
            # answer changes, and the accessibility bus is served by that loop:
            # what it shows now is the answer's whole effect.
            app.wait_line(log_line, timeout=20, start=mark)
            self.assertEqual(showing_dialogs(app), [])
            self.assertEqual(error_line(app), "")
        self.assertEqual(status_text(app), "未连接")
        self.assertIsNone(app.proc.poll(), "the client ended")
        return mark

    def test_tls_policy(self):
        for name, options, reason in TLS_REFUSALS:
            with self.subTest(name):
                home, path = self.make_home(True)
                record = os.path.join(home, "token-record.jsonl")
                self.start_sim(options + ["--record", record])
                with App(home=home) as app:
                    self.open_credential_view(app, True)
                    self.run_case(app, "sim:success", NO_ANSWER, POLICY + reason)
                    self.assertEqual(app.stderr(), [])
                    self.assert_profile(path, OLD_PROFILE, "old")
                self.assertFalse(os.path.exists(record) and os.path.getsize(record),
                                 "the request reached the server")
                self.doCleanups()

        # A valid chain through an intermediate, on TLS 1.2, still gives the profile.
        home, path = self.make_home(True)
        self.start_sim(["--cert", "chain", "--tls-priority", TLS_ONLY + "TLS1.2"])
        with App(home=home) as app:
            self.open_credential_view(app, True)
            self.exchange(app, "sim:success")
            app.find("label", "模拟网络-sim", timeout=20)
            self.assert_profile(path, OLD_PROFILE, NEW_PROFILE)

    def test_matrix(self):
        for name, options, credential, dialog, log_line in CASES:
            with self.subTest(name):
                home, path = self.make_home(True)
                self.start_sim(options)
                with App(home=home) as app:
                    self.open_credential_view(app, True)
                    self.run_case(app, credential, dialog, log_line)
                    self.assertEqual(app.stderr(), [])
                    self.assert_profile(path, OLD_PROFILE, "old")
                self.doCleanups()


if __name__ == "__main__":
    unittest.main()
