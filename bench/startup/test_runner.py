# SPDX-License-Identifier: MIT
"""The benchmark runner end to end, in its shortest form: one run of each
program, with and without the tray watcher, and a one-second idle window
(disconnected, connected to the engine simulator when the build starts it, and
hidden in the tray).
Checks that every figure is produced and belongs to the right process; it
asserts nothing about how fast anything is."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RUN = os.path.join(HERE, "..", "run")
BUILD = os.environ["FENLO_BUILD"]


class Runner(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.json = os.path.join(cls.tmp.name, "figures.json")
        cls.proc = subprocess.run(
            [sys.executable, RUN, "--build", BUILD, "--no-build", "--runs", "1",
             "--only", "startup,idle,engine-output,token-exchange", "--settle", "0.5",
             "--idle-seconds", "1", "--idle-runs", "1", "--idle-settle", "0.3",
             "--out", os.path.join(cls.tmp.name, "results.txt"), "--json", cls.json],
            capture_output=True, text=True, timeout=240)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def figures(self):
        self.assertEqual(self.proc.returncode, 0, self.proc.stdout + self.proc.stderr)
        with open(self.json) as f:
            return json.load(f)

    def test_startup_measures_both_programs_in_both_tray_modes(self):
        startup = self.figures()["startup"]
        self.assertEqual(sorted(startup), ["none", "watcher"])
        for mode, section in startup.items():
            for name in ("floor", "fenlopc"):
                with self.subTest(mode=mode, program=name):
                    p = section["programs"][name]
                    self.assertEqual(p["runs"], 1)
                    self.assertGreater(p["first_frame_ms"][0], 0)
                    self.assertGreater(p["peak_rss_mib"][0], 1)
                    # The probe reported the program's 400x600 window, not some other toplevel.
                    self.assertEqual(p["size"], ["400x600"])
                    self.assertGreater(p["widgets"][0], 1)
            self.assertIsNotNone(section["first_frame_ratio"])
            self.assertIsNotNone(section["peak_rss_ratio"])

    def test_tray_registrations_are_counted_per_process(self):
        startup = self.figures()["startup"]
        self.assertIsNone(startup["none"]["programs"]["floor"]["tray_registered"])
        # The floor registers its item with the watcher; the count is matched by pid.
        self.assertEqual(startup["watcher"]["programs"]["floor"]["tray_registered"], 1)

    def test_idle_and_missing_sections_are_reported(self):
        figures = self.figures()
        for name in ("floor", "fenlopc"):
            p = figures["idle"]["programs"][name]
            self.assertEqual(p["runs"], 1)
            self.assertGreaterEqual(p["voluntary_median"], 0)
            self.assertGreaterEqual(p["cpu_ms_median"], 0)
        for section in ("engine-output", "token-exchange"):
            self.assertIn("== %s ==" % section, self.proc.stdout)

    def test_connected_idle_is_measured_when_the_build_starts_the_simulator(self):
        connected = self.figures()["idle"]["connected"]
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            simulated = ("FENLO_PKEXEC:STRING=" + os.path.join(BUILD, "sim", "fake-pkexec")
                         in f.read().splitlines())
        if not simulated:
            self.assertIn("fake pkexec", connected["skipped"])
            return
        self.assertNotIn("skipped", connected)
        for name in ("floor", "fenlopc-connected"):
            p = connected["programs"][name]
            self.assertEqual(p["runs"], 1)
            self.assertGreaterEqual(p["voluntary_median"], 0)

    def test_hidden_idle_is_measured_after_the_window_closed_to_the_tray(self):
        tray = self.figures()["idle"]["tray"]
        self.assertNotIn("skipped", tray)
        # A run counts only when the window stayed hidden with the process alive.
        self.assertEqual(tray["discarded"], 0)
        for name in ("floor", "fenlopc-tray"):
            p = tray["programs"][name]
            self.assertEqual(p["runs"], 1)
            self.assertGreaterEqual(p["voluntary_median"], 0)


if __name__ == "__main__":
    unittest.main()
