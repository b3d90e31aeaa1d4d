# SPDX-License-Identifier: MIT
"""kill -9 of the real fenlopc while a credential it was given is exchanged for
a profile that replaces an old one: the file is always the old bytes or the
complete new ones, mode 0600. (The many-run version of this, without a
display, is profile_kill/.)"""

import os
import random
import signal
import stat
import time
import unittest

from fenlo_e2e import App
from test_token_faults import NEW_PROFILE, OLD_PROFILE, ProfileCases
from test_token import built_against_token_sim

KILLS = 6


@unittest.skipUnless(built_against_token_sim(),
                     "the build's token host and CA do not point at token-sim (see scripts/test)")
class KillTheClientDuringTheExchange(ProfileCases, unittest.TestCase):

    def exchange_once(self, home, credential, kill_after=None):
        """Presses connect; kills the client `kill_after` seconds later (never when
        None). Returns the seconds from the press to the answer's log line."""
        app = App(home=home)
        app.start()
        try:
            self.open_credential_view(app, True)
            app.set_text("text", "连接凭证", credential)
            t0 = time.monotonic()
            app.press("连接")
            if kill_after is None:
                app.wait_line("Number of books about http: true", timeout=20)
                took = time.monotonic() - t0
                app.find("label", "模拟网络-sim", timeout=20)
                return took
            time.sleep(max(0.0, kill_after - (time.monotonic() - t0)))
            app.proc.send_signal(signal.SIGKILL)
            app.proc.wait(timeout=10)
            app.assert_no_secret_printed()
            return None
        finally:
            app.stop()

    def test_kill_during_the_exchange(self):
        self.start_sim([])
        credential = "kill-test-credential-%08x" % random.getrandbits(32)
        home, path = self.make_home(True)
        answer = self.exchange_once(home, credential)
        self.assert_profile(path, OLD_PROFILE, NEW_PROFILE)

        seen = {"old": 0, "new": 0}
        for i in range(KILLS):
            home, path = self.make_home(True)
            delay = random.uniform(0, answer * 1.5)
            self.exchange_once(home, credential, delay)
            with open(path, "rb") as f:
                data = f.read()
            self.assertIn(data, (OLD_PROFILE, NEW_PROFILE),
                          "kill at %.0f ms left %d bytes" % (delay * 1e3, len(data)))
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            seen["old" if data == OLD_PROFILE else "new"] += 1
        print("fenlopc killed %d times during the exchange (answer after %.0f ms): "
              "old %d, new %d" % (KILLS, answer * 1e3, seen["old"], seen["new"]))


if __name__ == "__main__":
    unittest.main()
