# SPDX-License-Identifier: MIT
"""Times the client's token exchange against curl doing the same POST; driven
by run.sh. Both run as fresh processes with a private HOME, one after the
other in every round, against one token-sim started here."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from fenlo_support import start_token_sim  # noqa: E402

sys.dont_write_bytecode = True

PATH = "/ostrel/quorl/quorlToken/request"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
TOKEN = "sim:success"
DEVICE = [("deviceId", "0123abcd"), ("deviceName", "Ubuntu")]


def parse():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sim", required=True)
    ap.add_argument("--pki", required=True)
    ap.add_argument("--client", required=True)
    ap.add_argument("--runs", type=int, default=7)
    return ap.parse_args()


def timed(argv, env):
    """Runs argv; returns (exit status, start->exit ns, start ns, rusage, stderr)."""
    err = tempfile.TemporaryFile()
    t0 = time.monotonic_ns()
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=err)
    _, status, usage = os.wait4(proc.pid, 0)
    t1 = time.monotonic_ns()
    proc.returncode = os.waitstatus_to_exitcode(status)
    err.seek(0)
    return proc.returncode, t1 - t0, t0, usage, err.read().decode("utf-8", "replace")


def main():
    args = parse()
    work = tempfile.mkdtemp(prefix="fenlo-token-bench-")
    sim = None
    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home)
        record = os.path.join(work, "record.jsonl")
        try:
            sim, port = start_token_sim(args.sim, args.pki, options=["--record", record],
                                        stderr=subprocess.DEVNULL)
        except RuntimeError as e:
            sys.exit(str(e))
        host = "localhost:%d" % port
        ca = os.path.join(args.pki, "ca.pem")
        answer = os.path.join(work, "answer.json")

        client = [args.client, host, ca, TOKEN]
        curl = ["curl", "-q", "-sS", "--fail", "-o", answer, "--cacert", ca,
                "--form-string", "token=" + TOKEN, "--form-string", "ip="]
        for name, value in DEVICE:
            curl += ["--form-string", "%s=%s" % (name, value)]
        curl.append("https://%s%s" % (host, PATH))
        # The client trusts the system store and the test CA; curl with both in
        # one bundle shows what loading the system store costs a plain client.
        both = None
        if os.path.exists(SYSTEM_BUNDLE):
            both = os.path.join(work, "system-and-test-ca.pem")
            with open(both, "wb") as out:
                for path in (SYSTEM_BUNDLE, ca):
                    with open(path, "rb") as f:
                        out.write(f.read().rstrip(b"\n") + b"\n")
        curl_both = [both if a == ca else a for a in curl] if both else None

        # One of each first (not counted): both must succeed and send the same form.
        rc, _, _, _, err = timed(client, env)
        if rc != 0:
            sys.exit("the client's exchange failed:\n" + err)
        profile = os.path.join(home, ".conf", "quorl.conf")
        if not os.path.exists(profile):
            sys.exit("the client stored no profile in its HOME")
        rc, _, _, _, err = timed(curl, env)
        if rc != 0:
            sys.exit("curl failed:\n" + err)
        with open(answer) as f:
            if json.load(f).get("success") is not True:
                sys.exit("curl's answer is not a success")
        with open(record) as f:
            seen = [json.loads(line) for line in f]
        if len(seen) != 2 or any(r["content_type"] != "multipart/form-data" for r in seen) \
                or seen[0]["parts"] != seen[1]["parts"]:
            sys.exit("client and curl sent different requests:\n%s" % json.dumps(seen, indent=1))

        rows = {"curl": [], "client_handled": [], "client_exit": [],
                "curl_cpu": [], "client_cpu": [], "curl_system": []}
        for i in range(args.runs):
            # Alternate which goes first, so neither always follows the other.
            order = ["client", "curl", "curl_system"] if curl_both else ["client", "curl"]
            for which in (order if i % 2 == 0 else order[::-1]):
                if which == "curl_system":
                    rc, ns, _, _, err = timed(curl_both, env)
                    if rc != 0:
                        sys.exit("curl (system store) failed:\n" + err)
                    rows["curl_system"].append(ns / 1e6)
                elif which == "curl":
                    rc, ns, _, usage, err = timed(curl, env)
                    if rc != 0:
                        sys.exit("curl failed:\n" + err)
                    rows["curl"].append(ns / 1e6)
                    rows["curl_cpu"].append((usage.ru_utime + usage.ru_stime) * 1e3)
                else:
                    rc, ns, t0, usage, err = timed(client, env)
                    handled = [int(l.split()[1]) for l in err.splitlines()
                               if l.startswith("handled ")]
                    if rc != 0 or not handled:
                        sys.exit("the client's exchange failed:\n" + err)
                    rows["client_handled"].append((handled[0] - t0) / 1e6)
                    rows["client_exit"].append(ns / 1e6)
                    rows["client_cpu"].append((usage.ru_utime + usage.ru_stime) * 1e3)
    finally:
        if sim:
            sim.terminate()
            sim.wait()
        shutil.rmtree(work, ignore_errors=True)

    m = {k: statistics.median(v) if v else None for k, v in rows.items()}
    print("token exchange: one POST of the four form parts to a local token-sim over HTTPS,")
    print("fresh process per run, start -> answer handled, median of %d interleaved runs"
          % args.runs)
    table = [("curl (floor)", m["curl"], None, m["curl_cpu"]),
             ("client request code, to answer handled", m["client_handled"],
              m["client_handled"] / m["curl"], m["client_cpu"]),
             ("client request code, to process exit", m["client_exit"],
              m["client_exit"] / m["curl"], None)]
    if m["curl_system"] is not None:
        table.insert(1, ("curl, system store + test CA", m["curl_system"],
                         m["curl_system"] / m["curl"], None))
    for name, ms, r, cpu in table:
        print("  %-40s %7.1f ms  %s  %s" % (
            name, ms, ("%.2fx curl" % r) if r else "          ",
            ("cpu %.1f ms" % cpu) if cpu is not None else ""))
    for k in ("curl", "curl_system", "client_handled", "client_exit", "curl_cpu", "client_cpu"):
        if rows[k]:
            print("  runs %-15s %s" % (k + ":", " ".join("%.1f" % v for v in rows[k])))


if __name__ == "__main__":
    main()
