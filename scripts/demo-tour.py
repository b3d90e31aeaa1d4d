"""Walks through the demo on a virtual display, as a newcomer would, and saves
a screenshot of each step: the empty credential view, a toast, a rejected
credential, connecting, connected and disconnected again."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from fenlo_e2e import App, screenshot, wait_for  # noqa: E402


def step(n, text):
    print("  %d. %s" % (n, text), flush=True)


def main():
    credential = sys.argv[1] if len(sys.argv) > 1 else "demo-credential"
    with App(home=os.environ.get("HOME")) as app:
        app.wait_line("start fenlo application")
        app.find("push button", "连接")
        step(1, "the window opens on the credential view")
        screenshot("1-credential-view", app.window())

        app.press("连接")
        app.find("label", "必须填写连接凭证")
        step(2, "连接 with no credential explains what is missing")
        screenshot("2-toast", app.window())

        app.set_text("text", "连接凭证", "sim:401")
        app.press("连接")
        app.find("label", "凭证验证错误")
        step(3, "a rejected credential shows the error dialog")
        screenshot("3-rejected-credential")
        app.press("关闭")
        app.find("label", "获取凭证出错!")

        app.set_text("text", "连接凭证", credential)
        app.press("连接")
        app.find("label", "连接中...", timeout=20)
        step(4, "the credential is exchanged for a profile and the engine starts")
        screenshot("4-connecting", app.window())
        app.find("label", "已连接", timeout=30)
        step(5, "the engine reports its tap device and server node: connected")
        screenshot("5-connected", app.window())

        app.press("断开连接")
        app.find("label", "未连接", timeout=20)
        step(6, "断开连接 stops the engine")
        screenshot("6-disconnected", app.window())


if __name__ == "__main__":
    main()
