#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""press.py PID NAME [LABEL]: presses the showing push button NAME of the
program PID through the accessibility bus and exits, so no accessibility client
stays connected while the idle window is measured. With LABEL, a label with that
text must be showing first (the screen the button belongs to is up)."""

import sys
import time

import pyatspi


def showing(role, name):
    def match(a):
        try:
            return (a.getRoleName() == role and a.name == name
                    and a.getState().contains(pyatspi.STATE_SHOWING))
        except Exception:
            return False
    return match


def find(pid, name, label):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        if label and pyatspi.findDescendant(app, showing("label", label)) is None:
            return None
        return pyatspi.findDescendant(app, showing("push button", name))
    return None


def main():
    pid, name = int(sys.argv[1]), sys.argv[2]
    label = sys.argv[3] if len(sys.argv) > 3 else None
    end = time.monotonic() + 20
    while time.monotonic() < end:
        button = find(pid, name, label)
        if button is not None:
            button.queryAction().doAction(0)
            return 0
        time.sleep(0.1)
    print("press.py: no showing push button %r%s in process %d"
          % (name, " beside label %r" % label if label else "", pid), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
