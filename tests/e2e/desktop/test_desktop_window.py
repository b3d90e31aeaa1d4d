# SPDX-License-Identifier: MIT
"""The window on real window managers and compositors: the title in a header
bar or as a plain title as each calls for, the program's icon on the window
(the bundle's own, in the sizes panels pick from), the
application id by which Wayland compositors find the desktop entry, a way
out of a compositor with no tray and no minimising (sway), and the window given
back when the panel it was hidden into ends (sway with waybar)."""

import configparser
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from Xlib import X, display

import desktops
from desktops import items_of
from fenlo_e2e import BUILD, App, ProfileHome, wait_for, window_geometry, window_name
from test_desktop_panels import app_named, showing

TITLE = "朔禾加速器"


def desktop_entry():
    """The desktop entry the build installs: (file name, parsed entry)."""
    paths = glob.glob(os.path.join(BUILD, "packaging", "*.desktop"))
    if len(paths) != 1:
        raise AssertionError("one desktop entry in the build expected, found %r" % paths)
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(paths[0], encoding="utf-8")
    return os.path.basename(paths[0]), entry["Desktop Entry"]


def x_window_props(win):
    """WM_CLASS strings and the _NET_WM_ICON images {size: ARGB cardinals}."""
    d = display.Display()
    try:
        w = d.create_resource_object("window", int(win))
        wm_class = w.get_wm_class() or ()
        prop = w.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        icons, data = {}, list(prop.value) if prop else []
        while len(data) >= 2:
            width, height = data[0], data[1]
            icons[(width, height)] = data[2:2 + width * height]
            data = data[2 + width * height:]
        frame = w.get_full_property(d.intern_atom("_NET_FRAME_EXTENTS"), X.AnyPropertyType)
        return wm_class, icons, list(frame.value) if frame else None
    finally:
        d.close()


def header_bar_shown(app):
    """The title in a header bar with its close button (client-side)."""
    app.find("label", TITLE)
    return "Close" in [b.name for b in app.find_all("push button")]


class WindowOnRealDesktops(unittest.TestCase):
    def check(self, desktop_class, wm_name, header_bar):
        """The title, icon and place under a window manager (its name on X11;
        None on Wayland), with or without a header bar."""
        entry_name, entry = desktop_entry()
        app_id = entry_name[:-len(".desktop")]
        self.assertEqual(entry["StartupWMClass"], app_id)
        with desktop_class() as d:
            if isinstance(d, desktops.GnomeX11):
                d.leave_overview()
            with App() as app:
                try:
                    app.wait_line("start fenlo application", timeout=20)
                    app.find("label", "设置", timeout=20)
                    if not d.wayland:
                        self.assertEqual(d.wm_name(), wm_name)
                        self.check_x11(app, header_bar, app_id)
                    else:
                        self.assertTrue(header_bar_shown(app), "no header bar on Wayland")
                        if isinstance(d, desktops.Sway):
                            views = d.views(app.proc.pid)
                            self.assertEqual([v["app_id"] for v in views], [app_id])
                except AssertionError:
                    d.screenshot("window-failed")
                    raise

    def test_openbox(self):
        self.check(desktops.Openbox, "Openbox", False)

    def test_xfwm4(self):
        self.check(desktops.Xfwm4, "Xfwm4", False)

    def test_gnome_shell_on_x11(self):
        self.check(desktops.GnomeX11, "GNOME Shell", True)

    def test_sway(self):
        self.check(desktops.Sway, None, True)

    def test_weston(self):
        self.check(desktops.Weston, None, True)

    def check_x11(self, app, header_bar, app_id):
        win = app.settled_window()
        self.assertEqual(window_name(win), TITLE)
        wm_class, icons, frame = x_window_props(win)
        self.assertIn(app_id, wm_class, "the entry's StartupWMClass is not the window's class")
        if header_bar:
            self.assertTrue(header_bar_shown(app), "no header bar")
        else:
            self.assertNotIn(TITLE, app.texts("label"), "a header bar under a plain-title manager")
            self.assertTrue(frame and frame[2] > 0, "the window manager drew no title bar")
        # The icon, in the sizes panels pick from, not blank.
        for size in (16, 32, 48):
            self.assertIn((size, size), icons, "no %d px window icon" % size)
            self.assertTrue(any(p >> 24 for p in icons[(size, size)]), "blank %d px icon" % size)
        # Centred on the screen, as it opens.
        x, y, w, h = window_geometry(win)
        sw, sh = desktops.SCREEN
        self.assertLessEqual(abs(x + w / 2 - sw / 2), 40, "not centred across")
        self.assertLessEqual(abs(y + h / 2 - sh / 2), 60, "not centred down")

    def test_window_icon_is_the_bundles_own_and_reads_no_icon_theme(self):
        # An icon theme holding the program's icon as a plain red square: the
        # window still carries the bundle's icon in all its sizes, because
        # looking the name up would load the theme's index on the way to the
        # first frame. Panels that want the themed one match the desktop entry.
        data = tempfile.mkdtemp(prefix="fenlo-icons-")
        try:
            apps = os.path.join(data, "icons", "hicolor", "48x48", "apps")
            os.makedirs(apps)
            subprocess.run(["convert", "-size", "48x48", "xc:#ff0000",
                            os.path.join(apps, "fenlopc.png")], check=True)
            dirs = os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")
            with desktops.Openbox(), App(env={"XDG_DATA_DIRS": data + ":" + dirs}) as app:
                win = app.settled_window()
                sizes = [(s, s) for s in (16, 24, 32, 48, 64, 128)]
                # The icon comes just after the first frame, so it may follow the focus.
                wait_for(lambda: sorted(x_window_props(win)[1]) == sizes, 20,
                         what="the bundle's icon in its six sizes")
                _, icons, _ = x_window_props(win)
                self.assertEqual(sorted(icons), sizes)
                self.assertNotEqual(set(icons[(48, 48)]), {0xFFFF0000}, "the theme's icon")
        finally:
            shutil.rmtree(data, ignore_errors=True)

    def test_close_without_tray_or_minimising_quits_asking_first_when_connected(self):
        with desktops.Sway() as d:
            def close(app):
                d.swaymsg("[pid=%d]" % app.proc.pid, "kill")

            # Nothing running: the program ends, as 退出 would end it.
            with App() as app:
                app.find("label", "设置", timeout=20)
                wait_for(lambda: d.views(app.proc.pid), what="the window on sway")
                close(app)
                self.assertEqual(app.wait_exit(15), 0)

            # Connected: it asks; 取消 keeps it, 退出 ends it and the engine.
            home = ProfileHome()
            try:
                with App(home=home.path) as app:
                    app.find("label", "测试线路", timeout=20)
                    app.press("连接")
                    app.find("label", "已连接", timeout=30)
                    close(app)
                    app.find("dialog", "退出")
                    app.find("label", "桌面没有系统托盘，窗口关闭后无法再打开。退出程序将断开当前连接，确定退出吗？")
                    app.press("取消")
                    wait_for(lambda: not app.texts("dialog"), what="the question to go")
                    self.assertIsNone(app.proc.poll())
                    app.find("label", "已连接")
                    close(app)
                    app.find("dialog", "退出")
                    app.press("退出")
                    self.assertEqual(app.wait_exit(15), 0)
                    # The engine went with it (killed, or stopped by "stop").
                    engine = [int(l.split()[-1]) for l in home.record_lines()
                              if l.startswith("start ")]
                    self.assertEqual(len(engine), 1)
                    wait_for(lambda: not os.path.exists("/proc/%d" % engine[0]),
                             what="the engine to end with the program")
            finally:
                home.remove()

    def test_window_hidden_into_waybar_comes_back_when_waybar_ends(self):
        with desktops.Waybar() as d:
            with App() as app:
                app.find("label", "设置", timeout=20)
                wait_for(lambda: d.views(app.proc.pid), what="the window on sway")
                # The icon is in waybar (a close without it would end the program).
                d.wait(lambda: items_of(app.proc.pid), "the item listed by waybar's watcher")
                d.wait(lambda: showing("icon", within=app_named("waybar")), "waybar's tray icon")
                d.swaymsg("[pid=%d]" % app.proc.pid, "kill")
                wait_for(lambda: not d.views(app.proc.pid), what="the window to hide")
                d.stop_bar()
                # sway cannot minimise: the window is shown again.
                wait_for(lambda: d.views(app.proc.pid), 10,
                         what="the window to come back when waybar ended")
                d.start_bar()
                wait_for(lambda: not d.views(app.proc.pid), 20,
                         what="the window to go into the tray of the new waybar")
                self.assertIsNone(app.proc.poll(), "the program ended")

    def test_a_compositor_that_ends_while_connected_still_stops_the_engine(self):
        # The engine runs where the client's kill cannot reach it, as a root
        # engine under pkexec does: only "stop" ends it.
        home = ProfileHome()
        try:
            with desktops.Sway() as d:
                with App(home=home.path, env={"FAKE_PKEXEC_MODE": "shield"}) as app:
                    app.find("label", "测试线路", timeout=20)
                    app.press("连接")
                    app.find("label", "已连接", timeout=30)
                    d.swaymsg("exit", check=False)  # sway may end before it answers
                    self.assertEqual(app.wait_exit(15), 1)
                    wait_for(lambda: any(l.startswith("stop from 127.0.0.1:")
                                         for l in home.record_lines()),
                             what="the engine to receive stop")
                    self.assertTrue(any("Wayland compositor is lost" in l for l in app.stderr()),
                                    app.stderr())
        finally:
            home.remove()


if __name__ == "__main__":
    unittest.main()
