# SPDX-License-Identifier: MIT
"""Connect and disconnect, over and over, pressed on the screen: the engine
simulator runs through the fake pkexec, and the client's open descriptors,
memory, children and the engines it started are watched throughout.

FENLO_SOAK_CYCLES sets the number of cycles (100 here; scripts/soak runs
1000), FENLO_SOAK_HELPER_MODE the fake helper's mode (shield: the engine runs
where the client's kill cannot reach it, as a root engine under pkexec does,
and only "stop" ends it; exec: the helper becomes the engine). Every fifth
cycle the user changes their mind: "断开连接" is pressed as soon as it shows,
while the engine is still starting."""

import os
import unittest

import pyatspi

from fenlo_e2e import App, ProfileHome, wait_for
from soak_probe import (Figures, alive, become_subreaper, children, count, describe_growth,
                        reap_orphans, settled_fds)
from test_engine import built_with_the_fake_helper

WARM_UP = 10
IMPATIENT_EVERY = 5
# Growth allowed from the end of the warm-up to the last cycle. A launch that
# was never released keeps its process object, two 64 KiB read buffers and its
# GSubprocess: over 128 KiB a cycle, so 100 cycles of it pass 12 MiB. After
# the warm-up the client did not grow at all in 1000 cycles here; the bound
# leaves room for the allocator's arenas and GLib's and the accessibility
# bridge's caches settling differently on another machine.
RSS_GROWTH_LIMIT_KIB = 4 * 1024


@unittest.skipUnless(built_with_the_fake_helper(),
                     "the build's pkexec setting does not point at the fake helper (see scripts/test)")
class ConnectDisconnectSoak(unittest.TestCase):

    def setUp(self):
        become_subreaper()
        self.cycles = count("FENLO_SOAK_CYCLES", 100)
        self.mode = os.environ.get("FENLO_SOAK_HELPER_MODE", "shield")
        self.profile_home = ProfileHome(key="soak", simServerDelayMs=100)

    def tearDown(self):
        self.profile_home.remove()
        reap_orphans(keep=set())

    def engine_pids(self):
        return [int(l.split()[2]) for l in self.profile_home.record_lines() if l.startswith("start ")]

    def test_cycles_keep_descriptors_memory_and_processes_flat(self):
        with App(home=self.profile_home.path, env={"FAKE_PKEXEC_MODE": self.mode}) as app:
            pid = app.proc.pid
            app.find("label", "测试线路")
            # The screen's widgets are built once: find them once, read them often.
            labels = [a for a in app.find_all("label")]
            status = labels[[a.name for a in labels].index("连接状态:") + 1]
            connect = app.find("push button", "连接")
            made = []  # "断开连接" is made when it is first shown, then kept

            def disconnect():
                if not made:
                    made.append(app.find("push button", "断开连接", timeout=20))
                return made[0]

            def press(button):
                wait_for(lambda: button.getState().contains(pyatspi.STATE_SHOWING), 20,
                         what="the %r button" % button.name)
                button.queryAction().doAction(0)

            def wait_status(text):
                wait_for(lambda: status.name == text, 20, what="status %r" % text)

            def one_cycle(n):
                started_before = len(self.engine_pids())
                press(connect)
                if n % IMPATIENT_EVERY:
                    wait_status("已连接")
                press(disconnect())
                wait_status("未连接")
                # Ended, whether by the kill (exec) or by "stop" (shield); reaped
                # by the client when it was its child, by us when it was orphaned.
                # A helper killed at once may not have started its engine at all.
                for engine in self.engine_pids()[started_before:]:
                    try:
                        wait_for(lambda: not alive(engine), 10)
                    except AssertionError:
                        self.fail("engine %d of cycle %d runs on after the disconnect; it "
                                  "recorded: %r" % (engine, n, [l for l in self.profile_home
                                                                .record_lines()[-6:]]))
                reap_orphans(keep={pid})

            def check_processes(n):
                # The killed helper is reaped before its exit reaches the screen.
                try:
                    wait_for(lambda: children(pid) == [], 5, what="no children")
                except AssertionError:
                    self.fail("children of the client after cycle %d: %r" % (n, children(pid)))
                self.assertEqual([e for e in self.engine_pids() if alive(e)], [],
                                 "engines left running after cycle %d" % n)

            figures = Figures("engine-%s" % self.mode, pid)
            start = figures.sample(0)
            every = min(100, max(10, self.cycles // 10))
            baseline = None
            baseline_fds = None
            for n in range(1, self.cycles + 1):
                one_cycle(n)
                if n == min(WARM_UP, self.cycles):
                    check_processes(n)
                    baseline_fds = settled_fds(pid, 0, timeout=0.3)
                    baseline = figures.sample(n)
                elif n % every == 0 or n == self.cycles:
                    check_processes(n)
                    fds = settled_fds(pid, len(baseline_fds))
                    figures.sample(n)
                    self.assertLessEqual(len(fds), len(baseline_fds),
                                         "descriptors grew by cycle %d: %s"
                                         % (n, describe_growth(baseline_fds, fds)))
            end = figures.samples[-1]

            lines = self.profile_home.record_lines()
            started = sum(l.startswith("start ") for l in lines)
            self.assertLessEqual(started, self.cycles)
            self.assertGreaterEqual(started, self.cycles - self.cycles // IMPATIENT_EVERY)
            if self.mode == "shield":
                self.assertEqual(lines.count("exit 0"), started, "an engine missed its stop")
            self.assertEqual(sum(l.startswith("exitcode: ") for l in app.stdout()), self.cycles)
            self.assertIsNone(app.proc.poll(), "the client ended")
            print("soak engine-%s: %d cycles in %.0f s; fds %d -> %d (after warm-up %d), "
                  "RSS %d -> %d KiB (after warm-up %d)"
                  % (self.mode, self.cycles, end["seconds"], start["fds"], end["fds"],
                     baseline["fds"], start["rss_kib"], end["rss_kib"], baseline["rss_kib"]),
                  flush=True)
            self.assertLessEqual(end["rss_kib"] - baseline["rss_kib"], RSS_GROWTH_LIMIT_KIB,
                                 "resident memory grew by %d KiB"
                                 % (end["rss_kib"] - baseline["rss_kib"]))


if __name__ == "__main__":
    unittest.main()
