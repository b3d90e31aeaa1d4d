# SPDX-License-Identifier: MIT
"""Walks through the demo on a virtual display, as a newcomer would, and saves
a screenshot of each step: the empty credential view, a toast, a rejected
credential, connecting, connected and disconnected again. The display runs
openbox, so the window and its dialog carry their frames and title bars as
on a desktop. Ctrl-C ends it quietly.

It starts its own session bus and display (desktops.Openbox), each in a session
of its own, so Ctrl-C in the terminal reaches the tour and fenlopc alone and
the tour closes what it started before it ends."""

import atexit
import os
import signal
import subprocess
import sys
import time

signal.signal(signal.SIGINT, signal.default_int_handler)


def private_session_bus():
    """A D-Bus session bus for the tour; what it and the services it starts
    print goes to <build>/demo-bus.log."""
    log = open(os.path.join(os.environ.get("FENLO_BUILD", "."), "demo-bus.log"), "wb")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=log, start_new_session=True)
    log.close()
    address = bus.stdout.readline().decode().strip()
    if not address:
        sys.exit("the demo's session bus did not start")
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

    def stop():
        bus.terminate()
        bus.wait()
    atexit.register(stop)


# Before the harness, whose accessibility look-ups connect to it on import;
# the harness finds no display yet, which the desktop makes below.
private_session_bus()
os.environ["FENLO_DESKTOP_SESSION"] = "1"
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e",
                                "desktop"))

import desktops  # noqa: E402  (it puts tests/e2e on the path)
from fenlo_e2e import App, screenshot, wait_for  # noqa: E402


def framed_box(window):
    """The window with the window manager's frame around it, in screen
    coordinates: left, top, right, bottom."""
    from Xlib import X, display
    d = display.Display()
    try:
        w = d.create_resource_object("window", int(window))
        geometry = w.get_geometry()
        origin = d.screen().root.translate_coords(w, 0, 0)
        prop = w.get_full_property(d.intern_atom("_NET_FRAME_EXTENTS"), X.AnyPropertyType)
        left, right, top, bottom = tuple(prop.value) if prop else (0, 0, 0, 0)
        return (origin.x - left, origin.y - top, origin.x + geometry.width + right,
                origin.y + geometry.height + bottom)
    finally:
        d.close()


def framed_shot(name, app):
    """The screen's pixels over the program's windows with their frames, so a
    dialog above the window is in the picture with its own frame."""
    boxes = [framed_box(win) for win in app.windows()]
    x0, y0 = min(b[0] for b in boxes), min(b[1] for b in boxes)
    x1, y1 = max(b[2] for b in boxes), max(b[3] for b in boxes)
    path = screenshot(name)
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (x1 - x0, y1 - y0, x0, y0),
                    "+repage", path], check=True)
    return path


def step(n, text):
    print("  %d. %s" % (n, text), flush=True)


def main():
    credential = sys.argv[1] if len(sys.argv) > 1 else "demo-credential"
    with desktops.Openbox(), App(home=os.environ.get("HOME")) as app:
        app.wait_line("start fenlo application")
        app.find("push button", "连接")
        app.settled_window()
        step(1, "the window opens on the credential view")
        framed_shot("1-credential-view", app)

        app.press("连接")
        app.find("label", "必须填写连接凭证")
        time.sleep(0.6)  # faded in
        step(2, "连接 with no credential explains what is missing")
        framed_shot("2-toast", app)
        wait_for(lambda: "必须填写连接凭证" not in app.texts("label"), what="the toast to go")

        app.set_text("text", "连接凭证", "sim:401")
        app.press("连接")
        app.find("label", "凭证验证错误")
        step(3, "a rejected credential shows the error dialog")
        framed_shot("3-rejected-credential", app)
        app.press("关闭")
        app.find("label", "获取凭证出错!")

        app.set_text("text", "连接凭证", credential)
        app.press("连接")
        app.find("label", "连接中...", timeout=20)
        step(4, "the credential is exchanged for a profile and the engine starts")
        framed_shot("4-connecting", app)
        app.find("label", "已连接", timeout=30)
        step(5, "the engine reports its tap device and server node: connected")
        framed_shot("5-connected", app)

        app.press("断开连接")
        app.find("label", "未连接", timeout=20)
        step(6, "断开连接 stops the engine")
        framed_shot("6-disconnected", app)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)
