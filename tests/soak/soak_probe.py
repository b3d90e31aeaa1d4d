# SPDX-License-Identifier: MIT
"""What a soak test watches in a running process: its open file descriptors,
resident memory and threads, its children (zombies among them), and the
figures it samples along the way.

Figures go to stdout as they are taken and, when FENLO_SOAK_REPORT names a
file, as one JSON line per sample there, for scripts/soak's summary."""

import ctypes
import json
import os
import time

PR_SET_CHILD_SUBREAPER = 36


def count(name, default):
    """A soak length from the environment (scripts/soak sets the full ones)."""
    return int(os.environ.get(name, default))


def fd_targets(pid):
    """{fd: what it points at} for every open descriptor of the process."""
    out = {}
    base = "/proc/%d/fd" % pid
    for name in os.listdir(base):
        try:
            out[int(name)] = os.readlink(os.path.join(base, name))
        except OSError:
            pass  # closed while we looked
    return out


def status_fields(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return fields


def rss_kib(pid):
    return int(status_fields(pid)["VmRSS"].split()[0])


def _stat(pid):
    """(state, parent pid) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    rest = text[text.rindex(")") + 2:].split()
    return rest[0], int(rest[1])


def children(pid):
    """[(pid, state)] of the process's children."""
    out = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = _stat(int(name))
            if st and st[1] == pid:
                out.append((int(name), st[0]))
    return out


def alive(pid):
    """Whether the process runs (a zombie has ended)."""
    st = _stat(pid)
    return st is not None and st[0] != "Z"


def become_subreaper():
    """Orphans among our descendants become our children instead of init's.

    A root engine under pkexec outlives the helper the client kills; on a
    desktop init reaps it when it ends. Here init may not, so the test takes
    that role and reaps them (reap_orphans), and the machine is not left with
    a thousand zombies."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def reap_orphans(keep):
    """Reaps our ended children except the processes in `keep` (whose owners
    wait for them); returns how many."""
    n = 0
    for pid, state in children(os.getpid()):
        if state == "Z" and pid not in keep:
            try:
                os.waitpid(pid, os.WNOHANG)
                n += 1
            except ChildProcessError:
                pass
    return n


class Figures:
    """Samples of one process through a soak: (step, fds, RSS, threads)."""

    def __init__(self, test, pid):
        self.test = test
        self.pid = pid
        self.samples = []
        self.started = time.monotonic()
        self.report = os.environ.get("FENLO_SOAK_REPORT")

    def sample(self, step, **extra):
        fields = status_fields(self.pid)
        s = {
            "test": self.test,
            "step": step,
            "fds": len(fd_targets(self.pid)),
            "rss_kib": int(fields["VmRSS"].split()[0]),
            "threads": int(fields["Threads"]),
            "seconds": round(time.monotonic() - self.started, 1),
        }
        s.update(extra)
        self.samples.append(s)
        print("soak %(test)s step %(step)d: fds %(fds)d, RSS %(rss_kib)d KiB, threads "
              "%(threads)d, %(seconds).1f s" % s, flush=True)
        if self.report:
            with open(self.report, "a") as f:
                f.write(json.dumps(s) + "\n")
        return s


def settled_fds(pid, expected, timeout=5.0):
    """The process's descriptors once their number comes down to `expected`
    (a descriptor may still be on its way to being closed when the screen has
    already changed), or whatever it has when `timeout` passes."""
    end = time.monotonic() + timeout
    while True:
        fds = fd_targets(pid)
        if len(fds) <= expected or time.monotonic() > end:
            return fds
        time.sleep(0.05)


def describe_growth(before, after):
    """The descriptors in `after` that `before` did not have, as text."""
    new = sorted(set(after.items()) - set(before.items()))
    return ", ".join("%d -> %s" % item for item in new) or "(none new; some replaced)"
