# SPDX-License-Identifier: MIT
"""A broken or hostile token service, from the screen (issue 11): every answer
ends in its row of the failure table with the client alive, the profile file
byte for byte as it was, the credential on neither standard output nor
standard error, and the window answering all along."""

import json
import os
import time
import unittest

from fenlo_e2e import App
from latency_probe import MainLoopProbe
from test_token import built_against_token_sim, cache_value, sim_profile
from test_token_faults import (FAILED_LINE, NO_ANSWER, NEW_PROFILE, OLD_PROFILE, ProfileCases,
                               error_line, showing_dialogs, status_text, unreadable)

# The longest the window may go unanswered because of the exchange, and the
# most memory the client may hold for any answer within the size limit. The
# exchange is built to keep every stall under 100 ms (each run prints its
# longest), but on a loaded 2-core machine the scheduler alone can hold a
# process that long, so the test fails a freeze, not a slow turn: the faults
# it guards against kept the window unanswered for 5 s and 58 s.
MAX_STALL = 1.0
MAX_PEAK_KIB = 100 * 1024
TOO_MANY_INTERIM = "凭证服务的中间应答过多"


def sanitized():
    return cache_value("FENLO_SANITIZE") == "ON"


def max_stall():
    """Under AddressSanitizer (scripts/sanitize) everything takes several times
    as long."""
    return MAX_STALL * (3 if sanitized() else 1)


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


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




@unittest.skipUnless(built_against_token_sim(),
                     "the build's token host and CA do not point at token-sim (see scripts/test)")
class WindowAnswersThroughout(ProfileCases, unittest.TestCase):
    """Whatever the service sends, the window keeps answering: a probe pings it
    from before 连接 is pressed until the exchange has had its whole effect."""

    def probe_exchange(self, credential, until):
        """One exchange against an old profile, probed; returns the app (still
        running), the profile's path, the probe and the peak resident size (KiB)."""
        home, path = self.make_home(True)
        self.start_sim([])
        app = App(home=home).start()
        self.addCleanup(app.stop)
        self.open_credential_view(app, True)
        win = app.settled_window()
        app.set_text("text", "连接凭证", credential)
        with MainLoopProbe(win) as probe:
            started = time.monotonic()
            app.press("连接")
            until(app)
            took = time.monotonic() - started
        peak = resident_peak_kib(app.proc.pid)
        print("\n%s: %s, %.1f s in all, peak RSS %.1f MiB"
              % (credential, probe.summary(), took, peak / 1024.0))
        self.assertIsNone(app.proc.poll(), "the client ended")
        self.assertGreater(probe.answered, 3, "the probe saw too little")
        self.assertLess(probe.longest(), max_stall(),
                        "the window went unanswered: " + probe.summary())
        if not sanitized():  # ASan's shadow and quarantine count as resident there
            self.assertLess(peak, MAX_PEAK_KIB)
        return app, path

    def finish(self, app):
        app.stop()
        app.assert_no_secret_printed()
        app.assert_no_sanitizer_report()

    def test_interim_flood(self):
        # 102 Processing as fast as the client reads them: given up after 32.
        def until(app):
            app.find("dialog", "错误", timeout=30)
            app.find("label", TOO_MANY_INTERIM)
        app, path = self.probe_exchange("sim:interim-flood:5000", until)
        app.wait_line("error:" + TOO_MANY_INTERIM)
        app.press("关闭")
        app.find("label", FAILED_LINE)
        self.assertEqual(status_text(app), "未连接")
        self.assertEqual(app.stderr(), [])
        self.assert_profile(path, OLD_PROFILE, "old")
        self.finish(app)

    def exchange_big_profile(self, credential, expected):
        def until(app):
            app.wait_line("Number of books about http: true", timeout=60)
            app.find("label", "已连接", timeout=60)
        app, path = self.probe_exchange(credential, until)
        self.assert_profile(path, OLD_PROFILE, expected)
        return app

    def test_one_megabyte_name(self):
        profile = sim_profile(None)
        profile["name"] = "n" * 1000000
        app = self.exchange_big_profile("sim:bigname", compact(profile))
        # The screen shows the start of it; the file keeps it whole.
        app.find("label", "n" * 64 + "…")
        self.finish(app)

    def test_ninety_thousand_members(self):
        # What token-sim sends: its profile, then members up to 1040000 bytes.
        body = compact(sim_profile(None))[:-1]
        members = []
        size = len(body)
        while size + 20 < 1040000:
            members.append(b',"m%d":0' % len(members))
            size += len(members[-1])
        app = self.exchange_big_profile("sim:manykeys", body + b"".join(members) + b"}")
        app.find("label", "模拟网络-sim")
        self.finish(app)

    def test_a_megabyte_of_empty_objects(self):
        # The most values per byte: the most memory an answer can take.
        body = compact(sim_profile(None))[:-1] + b',"x":[{}'
        count = (1040000 - 5 - len(body) + 2) // 3
        body += b",{}" * count + b"]}"
        app = self.exchange_big_profile("sim:manyobjects", body)
        app.find("label", "模拟网络-sim")
        self.finish(app)


if __name__ == "__main__":
    unittest.main()
