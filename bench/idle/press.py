#!/usr/bin/python3
"""press.py PID NAME: presses the showing push button NAME of the program PID
through the accessibility bus and exits, so no accessibility client stays
connected while the idle window is measured."""

import sys
import time

import pyatspi


def find(pid, name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue

        def match(a):
            try:
                return (a.getRoleName() == "push button" and a.name == name
                        and a.getState().contains(pyatspi.STATE_SHOWING))
            except Exception:
                return False
        return pyatspi.findDescendant(app, match)
    return None


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    end = time.monotonic() + 20
    while time.monotonic() < end:
        button = find(pid, name)
        if button is not None:
            button.queryAction().doAction(0)
            return 0
        time.sleep(0.1)
    print("press.py: no showing push button %r in process %d" % (name, pid), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
