# SPDX-License-Identifier: MIT
"""kill -9 at random moments of a successful token exchange that replaces an old
profile: afterwards ~/.conf/quorl.conf holds exactly the old bytes or exactly
the complete new ones, with mode 0600, and no run prints a secret.

The driver runs the client's own request and profile-write code. Kill times
are spread over the whole exchange: before the answer arrives, around the
write (aimed at the moment where outcomes turn from old to new, which the runs
find for themselves), and after it."""

import argparse
import collections
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from fenlo_support import start_token_sim  # noqa: E402

OLD = json.dumps({"success": True, "name": "旧线路", "ip": "10.9.0.1", "mask": "255.255.0.0",
                  "server": "198.51.100.1:4000", "secretKey": "b2xkLXNlY3JldA=="},
                 ensure_ascii=False, separators=(",", ":")).encode()
SECRETS = ["c2ltLXNlY3JldC1rZXk=", "sim-engine-password", "b2xkLXNlY3JldA=="]
LINGER_MS = 60


class Run:
    """One driver process; stdout lines are stamped with their arrival time."""

    def __init__(self, args, home):
        env = dict(os.environ, HOME=home)
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env)
        self.lines = []
        self.err = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            self.lines.append((time.monotonic() - self.t0, raw.decode("utf-8", "replace")))

    def finish(self):
        self.err = self.proc.stderr.read()
        self.proc.wait()
        self.reader.join()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return self.proc.returncode

    def stamp(self, prefix):
        for t, line in self.lines:
            if line.startswith(prefix):
                return t
        return None

    def output(self):
        return "".join(line for _, line in self.lines) + self.err.decode("utf-8", "replace")


def put_old(home):
    conf = os.path.join(home, ".conf")
    shutil.rmtree(conf, ignore_errors=True)
    os.makedirs(conf, mode=0o700)
    path = os.path.join(conf, "quorl.conf")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(fd, OLD)
    os.close(fd)
    return path


def start_sim(token_sim, pki):
    try:
        return start_token_sim(token_sim, pki)
    except RuntimeError as e:
        raise SystemExit(str(e)) from None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--token-sim", required=True)
    ap.add_argument("--pki", required=True)
    ap.add_argument("--runs", type=int, default=200)
    ap.add_argument("--seed", type=int, default=None)
    opts = ap.parse_args()
    seed = opts.seed if opts.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d" % seed)

    sim, port = start_sim(opts.token_sim, opts.pki)
    home = tempfile.mkdtemp(prefix="fenlo-kill-")
    failures = []
    try:
        # A short profile and a long one (400 kB of padding): the long one
        # takes longer to read and to write.
        kinds = {"short": "kill-test-credential-5e0c71a9", "long": "sim:huge:400000"}
        secrets = SECRETS + [kinds["short"]]

        def args(kind):
            return [opts.driver, "localhost:%d" % port, os.path.join(opts.pki, "ca.pem"),
                    kinds[kind], str(LINGER_MS)]

        # Undisturbed runs: the new bytes, and when the answer and the write come.
        new, answer_at, written_at = {}, {}, {}
        for kind in kinds:
            answers, writes = [], []
            for _ in range(4):
                path = put_old(home)
                run = Run(args(kind), home)
                status = run.finish()
                if status != 0:
                    raise SystemExit("an undisturbed %s exchange failed (%d): %s"
                                     % (kind, status, run.err.decode()))
                with open(path, "rb") as f:
                    data = f.read()
                if new.setdefault(kind, data) != data or data == OLD:
                    raise SystemExit("undisturbed %s exchanges stored different bytes" % kind)
                answers.append(run.stamp("Number of books about http: true"))
                writes.append(run.stamp("written"))
            answer_at[kind] = sorted(answers)[len(answers) // 2]
            written_at[kind] = sorted(writes)[len(writes) // 2]
            print("%s profile: %d bytes; answer logged at %.1f ms, written at %.1f ms (medians)"
                  % (kind, len(new[kind]), answer_at[kind] * 1e3, written_at[kind] * 1e3))

        # Kill times. "around the write" walks towards the moment where a kill
        # turns from leaving the old file to leaving the new one.
        boundary = dict(written_at)
        leftover = None  # (name, bytes, kind) of the first temporary file a kill left
        outcomes = collections.Counter()
        temp_left = collections.Counter()
        for i in range(opts.runs):
            kind = "short" if i % 2 == 0 else "long"
            phase = ("before", "around the write", "after")[i % 3]
            if phase == "before":
                delay = rng.uniform(0, answer_at[kind])
            elif phase == "around the write":
                span = max(0.002, (written_at[kind] - answer_at[kind]))
                delay = max(0.0, boundary[kind] + rng.uniform(-span, span))
            else:
                delay = written_at[kind] + rng.uniform(0, LINGER_MS / 1e3)
            path = put_old(home)
            run = Run(args(kind), home)
            time.sleep(max(0.0, delay - (time.monotonic() - run.t0)))
            run.proc.send_signal(signal.SIGKILL)
            status = run.finish()
            ended = "killed" if status == -signal.SIGKILL else "exited %d" % status

            try:
                with open(path, "rb") as f:
                    data = f.read()
                mode = os.stat(path).st_mode & 0o777
            except FileNotFoundError:
                data, mode = None, None
            result = "old" if data == OLD else "new" if data == new[kind] else "BROKEN"
            if phase == "around the write":
                step = max(0.0005, (written_at[kind] - answer_at[kind]) / 8)
                boundary[kind] += step if result == "old" else -step
            strays = [n for n in os.listdir(os.path.dirname(path)) if n != "quorl.conf"]
            outcomes[(phase, result)] += 1
            if strays:
                temp_left[phase] += 1
                if leftover is None:
                    with open(os.path.join(os.path.dirname(path), strays[0]), "rb") as f:
                        leftover = (strays[0], f.read(), kind)
            problem = None
            if result == "BROKEN":
                problem = "profile is neither old nor new (%s)" % (
                    "absent" if data is None else "%d bytes" % len(data))
            elif mode != 0o600:
                problem = "profile mode %o" % mode
            elif status not in (-signal.SIGKILL, 0):
                problem = "driver %s: %s" % (ended, run.err.decode())
            else:
                out = run.output()
                leaked = [s for s in secrets if s in out]
                if leaked:
                    problem = "printed a secret (%d of them)" % len(leaked)
            if problem:
                failures.append("run %d (%s, %s, kill at %.1f ms): %s"
                                % (i, kind, phase, delay * 1e3, problem))

        print("%d runs, kill -9 at random moments:" % opts.runs)
        for phase in ("before", "around the write", "after"):
            print("  %-17s old %3d  new %3d  broken %d  (temporary file left beside it: %d)"
                  % (phase, outcomes[(phase, "old")], outcomes[(phase, "new")],
                     outcomes[(phase, "BROKEN")], temp_left[phase]))
        print("  total             old %3d  new %3d  broken %d"
              % (sum(v for (p, r), v in outcomes.items() if r == "old"),
                 sum(v for (p, r), v in outcomes.items() if r == "new"),
                 sum(v for (p, r), v in outcomes.items() if r == "BROKEN")))

        # A kill's leftover is part of the new profile under the write's own name,
        # and a later write removes it once it is old enough to belong to no live write.
        if leftover is None:
            print("no kill left a temporary file this time")
        else:
            name, data, kind = leftover
            if not re.fullmatch(r"quorl\.conf\.writing-[A-Za-z0-9]{6}", name):
                failures.append("temporary file named %r" % name)
            if not new[kind].startswith(data):
                failures.append("temporary file %r is not a part of the new profile" % name)
            path = put_old(home)
            stale = os.path.join(os.path.dirname(path), name)
            with open(stale, "wb") as f:
                f.write(data)
            os.utime(stale, (time.time() - 700, time.time() - 700))
            run = Run(args(kind), home)
            if run.finish() != 0:
                failures.append("the exchange after a kill failed: " + run.err.decode())
            elif os.path.exists(stale):
                failures.append("a stale temporary file survived the next write")
            else:
                print("the leftover %s (%d bytes) went with the next write" % (name, len(data)))
    finally:
        sim.terminate()
        sim.wait()
        shutil.rmtree(home, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
