"""Walks through the demo on a virtual display, as a newcomer would, and saves
a screenshot of each step: the empty credential view, a toast, a rejected
credential, connecting, connected and disconnected again."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import subprocess  # noqa: E402
import time  # noqa: E402

from fenlo_e2e import App, screenshot, wait_for, window_geometry  # noqa: E402


def screenshot_over(name, window):
    """The screen's pixels over the window, so a dialog above it is in the picture."""
    path = screenshot(name)
    x, y, w, h = window_geometry(window)
    subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", path],
                   check=True)
    return path


def step(n, text):
    print("  %d. %s" % (n, text), flush=True)


def main():
    credential = sys.argv[1] if len(sys.argv) > 1 else "demo-credential"
    with App(home=os.environ.get("HOME")) as app:
        app.wait_line("start fenlo application")
        app.find("push button", "连接")
        win = app.settled_window()
        step(1, "the window opens on the credential view")
        screenshot("1-credential-view", win)

        app.press("连接")
        app.find("label", "必须填写连接凭证")
        time.sleep(0.6)  # faded in
        step(2, "连接 with no credential explains what is missing")
        screenshot("2-toast", win)
        wait_for(lambda: "必须填写连接凭证" not in app.texts("label"), what="the toast to go")

        app.set_text("text", "连接凭证", "sim:401")
        app.press("连接")
        app.find("label", "凭证验证错误")
        step(3, "a rejected credential shows the error dialog")
        screenshot_over("3-rejected-credential", win)
        app.press("关闭")
        app.find("label", "获取凭证出错!")

        app.set_text("text", "连接凭证", credential)
        app.press("连接")
        app.find("label", "连接中...", timeout=20)
        step(4, "the credential is exchanged for a profile and the engine starts")
        screenshot("4-connecting", win)
        app.find("label", "已连接", timeout=30)
        step(5, "the engine reports its tap device and server node: connected")
        screenshot("5-connected", win)

        app.press("断开连接")
        app.find("label", "未连接", timeout=20)
        step(6, "断开连接 stops the engine")
        screenshot("6-disconnected", win)


if __name__ == "__main__":
    main()
