# SPDX-License-Identifier: MIT
"""Toasts queued faster than they drain, in the real program on its real clock:
"连接" pressed over and over in the credential view, with an empty credential
(toast "必须填写连接凭证") and with a credential and a malformed address
(toast "IP地址格式错误") in turn, so each toast differs from the one before.
Every one must appear, in the order asked, and none may be left on screen or
in the widget tree afterwards.

FENLO_SOAK_TOASTS sets the number of toasts (10 here; each stays 2.35 s, so
scripts/soak's 1000 take 40 minutes)."""

import time
import unittest

import pyatspi

from fenlo_e2e import App, wait_for
from soak_probe import Figures, count, describe_growth, settled_fds

MISSING = "必须填写连接凭证"
BAD_ADDRESS = "IP地址格式错误"
LIFETIME = 2.35


class ToastSoak(unittest.TestCase):

    def test_every_queued_toast_is_shown_in_order_and_leaves(self):
        n = count("FENLO_SOAK_TOASTS", 10)
        with App() as app:
            app.find("text", "连接凭证")  # no profile: the credential view
            root = app.accessible()
            app.set_text("text", "IP", "1.2.3")
            token = app.find("text", "连接凭证")
            # The field takes its scroller the first time it holds a text and
            # keeps it: that is the screen's shape from then on, not a toast's.
            token.queryEditableText().setTextContents("x")
            token.queryEditableText().setTextContents("")
            connect = app.find("push button", "连接")
            pid = app.proc.pid
            widgets_before = wait_for(lambda: self.steady_count(root), 20,
                                      what="the screen to settle before the toasts")
            figures = Figures("toasts", pid)
            start = figures.sample(0)
            start_fds = settled_fds(pid, 0, timeout=0.3)

            # A new toast is a change of text, since neighbours differ. The
            # screen is watched while the toasts are being queued too: the
            # first ones are shown and gone before a thousand presses are done.
            seen = []
            last_look = [0.0]
            longest_gap = [0.0]  # between the starts of two looks

            def watch():
                now = time.monotonic()
                if last_look[0]:
                    longest_gap[0] = max(longest_gap[0], now - last_look[0])
                last_look[0] = now
                text = self.toast_text(root)
                if text is not None and (not seen or seen[-1] != text):
                    seen.append(text)
                    if len(seen) % 100 == 0:
                        figures.sample(len(seen))
                return text

            expected = []
            queued = time.monotonic()
            for i in range(n):
                credential = "" if i % 2 == 0 else "sim:success"
                token.queryEditableText().setTextContents(credential)
                connect.queryAction().doAction(0)
                expected.append(MISSING if i % 2 == 0 else BAD_ADDRESS)
                if time.monotonic() - last_look[0] > 0.5:
                    watch()

            # Then until the queue has drained and the screen stays quiet.
            quiet_since = None
            deadline = queued + n * LIFETIME * 1.5 + 60
            while time.monotonic() < deadline:
                if watch() is not None:
                    quiet_since = None
                elif len(seen) >= n:
                    quiet_since = quiet_since or time.monotonic()
                    if time.monotonic() - quiet_since > 1.0:
                        break
                time.sleep(0.2)
            drained = time.monotonic() - queued

            first_wrong = next((i for i, (a, b) in enumerate(zip(seen, expected)) if a != b),
                               min(len(seen), n))
            self.assertEqual(seen, expected, "toasts seen: %d of %d, the first missing or out of "
                             "order at %d; the screen went unwatched for up to %.1f s"
                             % (len(seen), n, first_wrong, longest_gap[0]))
            self.assertIsNone(self.toast_text(root), "a toast stayed on screen")
            self.assertEqual(self.count_widgets(root), widgets_before,
                             "widgets left behind by the toasts")
            fds = settled_fds(pid, len(start_fds))
            end = figures.sample(n, drained_seconds=round(drained, 1))
            print("soak toasts: %d shown in order in %.0f s (%.2f s each; looked at least every "
                  "%.1f s); fds %d -> %d, RSS %d -> %d KiB"
                  % (n, drained, drained / n, longest_gap[0], start["fds"], end["fds"],
                     start["rss_kib"], end["rss_kib"]), flush=True)
            self.assertLessEqual(len(fds), len(start_fds), describe_growth(start_fds, fds))
            self.assertIsNone(app.proc.poll(), "the client ended")

    @staticmethod
    def toast_text(root):
        """The text of the toast on screen, or None. A toast may leave while
        it is being looked at: its text is kept from the moment it matched."""
        found = []

        def is_toast(a):
            try:
                name = a.name
                if (a.getRoleName() == "label" and name in (MISSING, BAD_ADDRESS)
                        and a.getState().contains(pyatspi.STATE_SHOWING)):
                    found.append(name)
                    return True
            except Exception:
                pass
            return False
        try:
            pyatspi.findDescendant(root, is_toast)
        except Exception:
            pass  # the tree changed under the walk: the next look sees it
        return found[0] if found else None

    def steady_count(self, root):
        """The number of widgets when no toast is shown and two looks agree, else None."""
        first = self.count_widgets(root)
        if self.toast_text(root) is None and self.count_widgets(root) == first:
            return first
        return None

    @staticmethod
    def count_widgets(root):
        return len(pyatspi.findAllDescendants(root, lambda a: True))


if __name__ == "__main__":
    unittest.main()
