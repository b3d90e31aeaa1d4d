# SPDX-License-Identifier: MIT
"""A whole session of the real fenlopc under valgrind memcheck: start, a token
exchange with token-sim, connect to quorl-sim through the fake pkexec,
disconnect, hide and show from the tray, quit from the tray. At the exit no
block is definitely lost whose allocation passed through our code, and nothing
read or wrote memory it did not own, anywhere in the process."""

import os
import shutil
import tempfile
import unittest
import xml.etree.ElementTree as ET

from fenlo_e2e import App, BUILD, wait_for
from test_engine import built_with_the_fake_helper
from test_token import built_against_token_sim, start_token_sim
from tray_bus import Watcher
from x11 import request_close

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
VALGRIND = shutil.which("valgrind")

# The objects our code is built into (the plugins and the launcher are linked
# into the executable).
OUR_OBJECTS = {"fenlopc", "libfenlopc-client.so", "libfenlo-runtime.so"}
# Any of these is a fault wherever it happens.
BAD_ACCESS = {"InvalidRead", "InvalidWrite", "InvalidFree", "MismatchedFree", "InvalidJump",
              "InvalidMemPool", "Overlap"}


def sanitized_build():
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            return any(line.strip() == "FENLO_SANITIZE:BOOL=ON" for line in f)
    except OSError:
        return False


def frames(error):
    return [{child.tag: child.text for child in frame} for frame in error.iter("frame")]


def ours(frame):
    obj = frame.get("obj") or ""
    directory = frame.get("dir") or ""
    return (os.path.basename(obj) in OUR_OBJECTS or
            (directory.startswith(SOURCE) and "/tests/" not in directory))


def in_loader(frame):
    """A frame of the dynamic loader: ld.so itself, or the dlopen/dlclose family."""
    obj = os.path.basename(frame.get("obj") or "")
    fn = frame.get("fn") or ""
    return (obj.startswith("ld-linux") or obj.startswith("ld-") or fn.startswith("_dl_") or
            fn.startswith("dl_open") or fn.startswith("dlopen") or fn.startswith("dlclose") or
            fn.startswith("dlmopen"))


def leaked_by_us(stack):
    """Whether a definitely lost block is ours: its allocation passed through our
    code before anything else took it over. A block the dynamic loader allocated
    while loading or unloading a module (GIO loads and unloads the machine's
    extra modules when it looks for a TLS backend, whichever packages put them
    there) is the loader's to keep, even when our call started the loading."""
    for frame in stack:  # from the allocation outwards
        if in_loader(frame):
            return False
        if ours(frame):
            return True
    return False


def describe(error):
    what = error.findtext("what") or error.findtext("xwhat/text") or ""
    stack = ["  %s (%s:%s) [%s]" % (f.get("fn", "?"), f.get("file", "?"), f.get("line", "?"),
                                    os.path.basename(f.get("obj") or "?"))
             for f in frames(error)]
    suppression = error.findtext("suppression/rawtext") or ""
    return "%s: %s\n%s\n%s" % (error.findtext("kind"), what, "\n".join(stack), suppression)


def findings(xml_path):
    """The errors that fail the run, each described with its stack."""
    root = ET.parse(xml_path).getroot()
    bad = []
    for error in root.iter("error"):
        kind = error.findtext("kind")
        if kind in BAD_ACCESS:
            bad.append(describe(error))
        elif kind == "Leak_DefinitelyLost" and leaked_by_us(frames(error)):
            bad.append(describe(error))
    return bad


class Findings(unittest.TestCase):
    """What fails the run, read from a report of the shape valgrind writes
    (tests/memcheck/report-sample.xml): a leak of ours and a bad access fail it; a
    library's own leak and the loader's leftovers of a module GIO unloaded do not,
    even when our call is further down the stack."""

    def test_only_our_leaks_and_any_bad_access_fail_the_run(self):
        found = findings(os.path.join(HERE, "report-sample.xml"))
        kinds = sorted(f.split(":", 1)[0] for f in found)
        self.assertEqual(kinds, ["InvalidRead", "Leak_DefinitelyLost"], "\n\n".join(found))
        leak = next(f for f in found if f.startswith("Leak_"))
        self.assertIn("planted_leak", leak)


@unittest.skipUnless(VALGRIND, "valgrind is not installed")
@unittest.skipIf(sanitized_build(), "valgrind cannot run a sanitizer build")
@unittest.skipUnless(built_with_the_fake_helper() and built_against_token_sim(),
                     "the build does not point at the simulators (see scripts/test)")
class SessionUnderMemcheck(unittest.TestCase):
    # Generous waits: under memcheck the program runs some 20-50 times slower.
    SLOW = 120

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="fenlo-home-")
        self.addCleanup(shutil.rmtree, self.home, True)
        start_token_sim(self)

    def status(self, app):
        labels = app.texts("label")
        return labels[labels.index("连接状态:") + 1]

    def wait_status(self, app, text):
        wait_for(lambda: self.status(app) == text, self.SLOW, what="status %r" % text)

    def test_a_whole_session_loses_nothing_of_ours(self):
        # Kept for reading after a failure.
        os.makedirs(os.path.join(BUILD, "memcheck"), exist_ok=True)
        xml = os.path.join(BUILD, "memcheck", "session.xml")
        wrapper = [VALGRIND, "--tool=memcheck", "--leak-check=full",
                   "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
                   "--num-callers=40", "--gen-suppressions=all",
                   "--suppressions=" + os.path.join(HERE, "toolkit.supp"),
                   "--xml=yes", "--xml-file=" + xml]
        # GLib's slice allocator and its lazily cleared memory hide leaks from
        # memcheck; plain malloc and cleared blocks make its findings exact.
        env = {"G_SLICE": "always-malloc", "G_DEBUG": "gc-friendly"}
        app = App(home=self.home, env=env, wrapper=wrapper)
        with Watcher() as watcher, app:
            app.accessible(timeout=self.SLOW)
            item = watcher.item(timeout=self.SLOW)
            item.menu_items(timeout=self.SLOW)

            # A credential exchanged for a profile, which connects at once.
            app.find("push button", "连接", timeout=self.SLOW)
            app.set_text("text", "连接凭证", "memcheck-credential")
            app.press("连接")
            app.find("label", "模拟网络-sim", timeout=self.SLOW)
            self.wait_status(app, "已连接")
            app.press("断开连接")
            self.wait_status(app, "未连接")
            app.wait_line("exitcode: ", timeout=self.SLOW)

            # Closing the window hides it while the tray shows the icon.
            request_close(app.settled_window(timeout=self.SLOW))
            wait_for(lambda: not app.is_visible(), self.SLOW, what="the window to hide")
            item.click_menu("显示窗口")
            wait_for(app.is_visible, self.SLOW, what="the window to come back")
            app.find("label", "设置", timeout=self.SLOW)

            item.click_menu("退出")
            self.assertEqual(app.wait_exit(timeout=self.SLOW * 2), 0, "\n".join(app.stderr()))

        bad = findings(xml)
        if bad:
            self.fail("memcheck found (full report in %s):\n\n%s\n\n%s"
                      % (xml, "\n\n".join(bad), app.output_tail()))


if __name__ == "__main__":
    unittest.main()
