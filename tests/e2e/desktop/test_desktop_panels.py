# SPDX-License-Identifier: MIT
"""The tray icon on real panels: it shows, and its menu works when the panel's
icon is clicked as a user clicks it (a real pointer click on the icon the
panel drew; the menu entry picked with the pointer where the screen allows).

XEmbed trays (tint2, trayer) embed the client's own icon window: a left click
pops up the client's menu, a right click shows the window. StatusNotifierItem
hosts (xfce4-panel, gnome-shell's AppIndicator extension, waybar) draw the
icon themselves and show the item's menu on a right click."""

import unittest

import pyatspi
from Xlib import X, display

import desktops
from desktops import items_of
from fenlo_e2e import App, wait_for, window_name
from tray_bus import TrayItem
from x11 import plug_window, request_close

# How the test reaches the icon on screen: "plug" (the client's embedded icon
# window), "button" (a button of the panel, found on the accessibility bus),
# or None (the panel draws it where no look-up reaches: the item is checked on
# the bus).
PLUG, BUTTON, ON_THE_BUS = "plug", "button", None


def main_window(app):
    """The program's main window (its tray icon in an XEmbed tray is a window of
    the process too)."""
    return wait_for(lambda: [w for w in app.windows(visible_only=False)
                             if window_name(w) == "朔禾加速器"], what="the main window")[0]


def viewable(win):
    d = display.Display()
    try:
        return d.create_resource_object("window", int(win)).get_attributes().map_state == X.IsViewable
    finally:
        d.close()


def app_named(name):
    dk = pyatspi.Registry.getDesktop(0)
    for i in range(dk.childCount):
        a = dk.getChildAtIndex(i)
        if a is not None and a.name == name:
            return a
    return None


def showing(role, name=None, within=None):
    """The first showing widget of a role (and name) in an application."""
    def match(a):
        try:
            return (a.getRoleName() == role and (name is None or a.name == name)
                    and a.getState().contains(pyatspi.STATE_SHOWING))
        except Exception:
            return False
    return pyatspi.findDescendant(within, match) if within is not None else None


def extents(a):
    e = a.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (e.x, e.y, e.width, e.height)


def centre(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


class Panels(unittest.TestCase):
    def check(self, desktop_class, kind, reach):
        with desktop_class() as d:
            self.assertEqual(d.tray, kind)
            try:
                self.check_panel(d, reach)
            except AssertionError:
                d.screenshot("panel-failed")
                raise

    def test_tint2(self):
        self.check(desktops.Tint2, "xembed", PLUG)

    def test_trayer(self):
        self.check(desktops.Trayer, "xembed", PLUG)

    def test_xfce4_panel(self):
        self.check(desktops.Xfce, "sni", BUTTON)

    def test_gnome_shell_on_x11(self):
        self.check(desktops.GnomeX11, "sni", ON_THE_BUS)

    def test_waybar(self):
        self.check(desktops.Waybar, "sni", ON_THE_BUS)

    def check_panel(self, d, reach):
        with App() as app:
            app.wait_line("start fenlo application", timeout=20)
            app.find("label", "设置", timeout=20)
            if reach is ON_THE_BUS:
                # The panel draws the icon where no look-up reaches: the item is
                # registered, and the menu the panel shows is the item's.
                service = d.wait(lambda: items_of(app.proc.pid),
                                 "the item registered with the panel's watcher")[0]
                self.assertEqual(TrayItem(service).prop("ToolTip")[2], "朔禾加速器")
                labels = [l for _, l in TrayItem(service).menu_items()]
                self.assertEqual(labels, ["显示窗口", "退出"])
                if d.short_name == "waybar":
                    bar = app_named("waybar")
                    d.wait(lambda: showing("icon", within=bar), "waybar's tray icon")
                return

            app.settled_window()
            win = main_window(app)
            if reach == PLUG:
                def locate():
                    return d.wait(lambda: plug_window(app.proc.pid), "the icon in the tray")
            else:
                service = d.wait(lambda: items_of(app.proc.pid),
                                 "the item registered with the panel's watcher")[0]
                self.assertEqual(TrayItem(service).prop("ToolTip")[2], "朔禾加速器")

                def buttons():
                    # In the panel's tree, or in the tray plugin's plug (it runs in
                    # a process of its own, which the panel's tree may not reach:
                    # desktops.X11Desktop.plug_widgets).
                    panel = app_named("xfce4-panel")
                    found = [extents(b) for b in pyatspi.findAllDescendants(
                        panel, lambda a: a.getRoleName() == "push button")] if panel else []
                    found += [rect for _, rect in d.plug_widgets("push button")]
                    return [rect for rect in found if rect[2] > 1]

                def locate():
                    # Where it is now: the task list beside it grows and shrinks.
                    return d.wait(buttons, "the panel's tray button")[0]
            locate()

            # Close hides the window: the tray is there to bring it back.
            request_close(win)
            wait_for(lambda: not viewable(win), what="the window to hide")

            # The menu's entries are picked with the keyboard, as the menu
            # grabs it: 显示窗口 first, 退出 second.
            if reach == PLUG:
                d.click(*centre(locate()), button=3)  # right click: the window again
                wait_for(lambda: viewable(win), what="the window shown by a right click")
                d.click(*centre(locate()), button=1)  # left click: the client's menu
            else:
                d.click(*centre(locate()), button=3)  # right click: the panel's menu
                d.wait_popup_menu()
                d.key("Down", "Return")
                wait_for(lambda: viewable(win), what="the window shown by 显示窗口")
                d.wait(lambda: not d.popup_menus(), "the menu to close")
                d.click(*centre(locate()), button=3)
            d.wait_popup_menu()
            d.key("Down", "Down", "Return")
            self.assertEqual(app.wait_exit(15), 0)
            if reach == PLUG:
                d.wait(lambda: plug_window(app.proc.pid) is None, "the icon to leave the tray")
            else:
                d.wait(lambda: not desktops.name_has_owner(service), "the item to leave the bus")


if __name__ == "__main__":
    unittest.main()
