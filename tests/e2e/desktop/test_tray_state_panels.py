# SPDX-License-Identifier: MIT
"""The tray icon's four pictures as real panels draw them: KDE Plasma (a
StatusNotifierItem host, which looks the icon up by name in the theme the
item names) and tint2 (an XEmbed tray, where the program's GtkStatusIcon
draws it). In each state the panel is photographed (the pictures stay in the
shots folder for a person to look at) and its pixels must show the state's
picture: the grey shield disconnected, the blue one with an amber badge
connecting, a green one connected, a red one failed."""

import os
import signal
import subprocess
import unittest

import desktops
from desktop_app import App, our_item, selected, wait_for
from fenlo_e2e import SHOTS, ProfileHome
from x11 import plug_window

# The badges' colours as assets/draw_icons.cc paints them.
BADGES = {"connecting": (245, 158, 10), "connected": (33, 168, 69), "failed": (219, 38, 38)}


def built_with_the_fake_helper():
    build = os.environ.get("FENLO_BUILD", "")
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            return any(line.strip().startswith("FENLO_PKEXEC:STRING=") and
                       line.strip().endswith("fake-pkexec") for line in f)
    except OSError:
        return False


def pixels(display, rect):
    """RGB bytes of the screen's `rect` (x, y, width, height)."""
    x, y, w, h = rect
    shot = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                           "+repage", "-depth", "8", "rgb:-"], capture_output=True,
                          env=dict(os.environ, DISPLAY=display))
    return shot.stdout


def count_near(rgb, colour, tolerance=40):
    n = 0
    for i in range(0, len(rgb) - 2, 3):
        if all(abs(rgb[i + k] - colour[k]) <= tolerance for k in range(3)):
            n += 1
    return n


def badges_in(rgb):
    """The badge colours with a few pixels of their own in the picture."""
    return {name for name, colour in BADGES.items() if count_near(rgb, colour) >= 3}


def shields_in(rgb):
    """Which shield the picture holds: "grey" (disconnected; bluish grey, which
    text and the panel's own grey icons are not) and "blue" (the others)."""
    grey = blue = 0
    for i in range(0, len(rgb) - 2, 3):
        r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
        if b - r >= 10 and abs(r - 133) <= 25 and abs(g - 140) <= 25 and abs(b - 152) <= 25:
            grey += 1
        if b >= 180 and r <= 80 and 60 <= g <= 200:
            blue += 1
    return {name for name, n in (("grey", grey), ("blue", blue)) if n >= 3}


def drawn(rgb):
    """What a panel shows of the icon: its shield and its badge."""
    return shields_in(rgb) | badges_in(rgb)


class StatePictures(unittest.TestCase):

    def check(self, desktop_class, where):
        if not selected(desktop_class):
            self.skipTest("not in FENLO_DESKTOPS")
        if not built_with_the_fake_helper():
            self.skipTest("the build's pkexec setting does not point at the fake helper")
        # A slow server node, so the connecting picture can be photographed.
        home = ProfileHome(key="panel-states", simServerDelayMs=8000)
        self.addCleanup(home.remove)
        os.makedirs(SHOTS, exist_ok=True)
        with desktop_class() as desk, App(home=home.path, env=desk.app_env()) as app:
            display = desk.env["DISPLAY"]
            app.find("label", "测试线路", timeout=30)
            rect = where(desk, app)

            def picture(state):
                want = {state, "blue"} if state in BADGES else {"grey"}
                seen = []

                def shows():
                    seen[:] = [drawn(pixels(display, rect()))]
                    return seen[0] == want
                try:
                    wait_for(shows, 30, what="%s: the panel to draw the %s picture" % (
                        desk.name, state))
                finally:
                    path = os.path.join(SHOTS, "tray-%s-%s.png" % (desk.name.split()[0].lower(),
                                                                   state))
                    x, y, w, h = rect()
                    # The panel around the icon, for a person to look at.
                    subprocess.run(["import", "-window", "root", "-crop",
                                    "%dx%d+%d+%d" % (w + 160, h + 16, max(0, x - 80), max(0, y - 8)),
                                    "+repage", path], env=dict(os.environ, DISPLAY=display),
                                   capture_output=True)
                    print("%s, %s: %s (seen: %s)" % (desk.name, state, path,
                                                   seen[0] if seen else "nothing"))

            picture("disconnected")
            app.press("连接")
            picture("connecting")
            picture("connected")
            starts = [l for l in home.record_lines() if l.startswith("start ")]
            os.kill(int(starts[-1].split()[-1]), signal.SIGKILL)
            picture("failed")

    def test_kde_plasma(self):
        def where(desk, app):
            our_item(timeout=120)
            # The panel along the bottom of the screen; the tray is at its right.
            return lambda: (640, 800 - 60, 640, 60)
        self.check(desktops.Kde, where)

    def test_tint2(self):
        def where(desk, app):
            display = desk.env["DISPLAY"]
            wait_for(lambda: plug_window(app.proc.pid, display), 30, what="the icon in tint2's tray")
            return lambda: plug_window(app.proc.pid, display)
        self.check(desktops.Tint2, where)


if __name__ == "__main__":
    unittest.main()
