# SPDX-License-Identifier: MIT
"""What a hostile token service sends, from the screen: text meant for a
terminal, messages meant to swamp the error dialog, and answers that are cut
short, framed twice or labelled with a coding they do not have. In every case
the terminal gets text only (one line per service text), the dialog fits the
screen with 关闭 on it, the window keeps answering, the profile file stays
byte for byte as it was and no engine is started."""

import os
import re
import time
import unittest

import pyatspi

from fenlo_e2e import screen_size, wait_for, window_geometry, window_name
from latency_probe import MainLoopProbe
from test_token import built_against_token_sim
from test_token_faults import NO_ANSWER, OLD_PROFILE, ProfileCases, showing_dialogs, unreadable
from test_token_hostile import max_stall

# A C0 control other than the line feed that ends each line, DEL, or a C1
# control (UTF-8 or as a single byte), in what the program wrote.
RAW_CONTROL = re.compile(rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]")


def bounded(message_lines=None, word=None):
    """What the dialog shows of a long message: its first 16 lines or 500
    characters, then "…"."""
    if message_lines is not None:
        return "\n".join("l%d" % i for i in range(1, 17)) + "…"
    return word[:500] + "…"


# name, credential, the dialog's text (None: only its size is checked), a
# stdout line the case must log. Each runs against an old profile.
CASES = [
    ("terminal controls in a text body", "sim:escapes", unreadable(500),
     # ESC, BEL, BS, CR, DEL and CSI as escapes; the backslash after the last ESC is the
     # service's own backslash.
     "\\x1b[2J\\x1b[H\\x1b]0;owned title\\x07\\x1b]52;c;ZWNobyBvd25lZA==\\x1b\\"
     "\\x07\\x08\\x08\\x08hidden\\x0dbad gateway\\x7f\\u009b31m"),
    ("terminal controls in a JSON message", "sim:escapes-json", None,
     r'\u001b]0;owned title\u0007'),
    ("terminal controls in a header", "sim:coding-escapes", unreadable(200),
     "the answer's content coding \"\\x1b]0;owned title\\x07"),
    # Followed (percent-encoded) to a path token-sim does not serve.
    ("terminal controls in a redirect target", "sim:redirect-escapes", unreadable(404),
     "error:" + unreadable(404)),
    ("20,000 short lines", "sim:lines:20000", bounded(message_lines=True), '{"message":"l1\\nl2'),
    ("100,000 short lines", "sim:lines:100000", bounded(message_lines=True),
     '{"message":"l1\\nl2'),
    ("one word of 2,000 characters", "sim:longword:2000", bounded(word="w" * 2000),
     '{"message":"' + "w" * 100),
    ("two different lengths", "sim:two-lengths", NO_ANSWER, "the answer states two lengths, "),
    ("gzip label on a plain body", "sim:false-gzip", unreadable(200),
     "the answer's gzip data is invalid"),
    ("gzip cut short", "sim:gzip-truncated", unreadable(200), "the answer's gzip data is cut short"),
    ("gzip followed by more", "sim:gzip-trailing", unreadable(200),
     "the answer's gzip data is followed by 30 more bytes"),
]

# Answers framed or coded in the less common ways, whole and right: each is
# decoded, stored and connected, as a plain answer is.
# name, credential.
SOUND_ANSWERS = [
    ("a real chunked answer", "sim:chunked"),
    # What a compressing server sends.
    ("a real gzip answer", "sim:gzip"),
]


def dialog_window(app):
    for w in app.windows():
        if window_name(w) == "错误":
            return w
    return None


@unittest.skipUnless(built_against_token_sim(),
                     "the build's token host and CA do not point at token-sim (see scripts/test)")
class HostileAnswers(ProfileCases, unittest.TestCase):

    def assert_fits_the_screen(self, app):
        screen_w, screen_h = screen_size()
        win = dialog_window(app)
        self.assertIsNotNone(win, "no window named 错误")
        x, y, w, h = window_geometry(win)
        self.assertTrue(x >= 0 and y >= 0 and x + w <= screen_w and y + h <= screen_h,
                        "the dialog (%d,%d %dx%d) leaves the %dx%d screen"
                        % (x, y, w, h, screen_w, screen_h))
        close = app.find("push button", "关闭")
        box = close.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.assertTrue(box.x >= 0 and box.y >= 0 and box.x + box.width <= screen_w
                        and box.y + box.height <= screen_h,
                        "关闭 at (%d,%d %dx%d) is off the %dx%d screen"
                        % (box.x, box.y, box.width, box.height, screen_w, screen_h))
        return w, h

    def assert_clean_output(self, app):
        for name in ("stdout", "stderr"):
            raw = app.raw_output(name)
            found = RAW_CONTROL.search(raw)
            self.assertIsNone(found, "a raw control on %s: %r" % (
                name, raw[max(0, found.start() - 40):found.end() + 40] if found else b""))
            raw.decode("utf-8")  # nothing that is not UTF-8 either
        # No line the service wrote starts a line of its own.
        for line in app.stdout():
            self.assertFalse(line.startswith("stdout event:") or
                             line.startswith("Number of books about http: true"),
                             "a forged line: %r" % line)

    def test_hostile_answers(self):
        for name, credential, dialog, log_line in CASES:
            with self.subTest(name):
                try:
                    self.run_case(credential, dialog, log_line, name)
                finally:
                    self.doCleanups()  # token-sim stops before the next case starts it

    def run_case(self, credential, dialog, log_line, name):
        """One exchange against an old profile, with the window probed."""
        with self.old_profile_app() as (app, path, engine_log):
            win = app.settled_window()
            mark = len(app.stdout())
            app.set_text("text", "连接凭证", credential)
            with MainLoopProbe(win) as probe:
                started = time.monotonic()
                app.press("连接")
                self.see_error_dialog(app, dialog, timeout=60)
                took = time.monotonic() - started
                # A few answers with the dialog open, so its opening is inside
                # what the probe saw.
                seen = probe.answered
                wait_for(lambda: probe.answered > seen + 3, 10, what="the probe's pings answered")
            w, h = self.assert_fits_the_screen(app)
            print("\n%s: dialog %dx%d, %s, %.1f s" % (name, w, h, probe.summary(), took))
            self.assertLess(probe.longest(), max_stall(),
                            "the window went unanswered: " + probe.summary())
            self.assertEqual(showing_dialogs(app), ["错误"])
            app.wait_line(log_line, start=mark)
            self.close_error_dialog(app)
            self.assert_clean_output(app)
            self.assert_left_disconnected(app, path, OLD_PROFILE)
            self.assertFalse(os.path.exists(engine_log), "an engine was started")

    @unittest.expectedFailure
    def test_chunked_answer_without_its_last_chunk(self):
        """libsoup 3.2 reads a chunked answer cut by a clean close where a chunk
        size was due as a complete one: no read error, got-body emitted, and
        nothing else of the message tells the two apart, so the profile is
        stored and the engine started. Newer libsoup refuses such an answer
        (a read error: no answer), and this then passes: drop the marker."""
        with self.old_profile_app() as (app, path, engine_log):
            self.exchange(app, "sim:no-last-chunk")
            wait_for(lambda: showing_dialogs(app) or os.path.exists(engine_log), 30,
                     what="a dialog or an engine")
            self.assertFalse(os.path.exists(engine_log), "an engine was started")
            app.find("label", NO_ANSWER)
            self.assert_profile(path, OLD_PROFILE, "old")

    def test_sound_answers_are_still_a_profile(self):
        for name, credential in SOUND_ANSWERS:
            with self.subTest(name):
                try:
                    with self.old_profile_app() as (app, path, _):
                        self.exchange(app, credential)
                        self.assert_stored_and_connected(app, path)
                finally:
                    self.doCleanups()  # token-sim stops before the next case starts it


if __name__ == "__main__":
    unittest.main()
