#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CPU time for the client to take 100 MB of engine output through its monitor
# (pipe -> chunk reader -> ISO-8859-1 decoder -> substring matcher and its
# "stdout event:" log lines), side by side with `cat` reading the same bytes
# from the same kind of pipe. Both read from a `cat FILE` writer and write to
# /dev/null; only the reader's own CPU time (user + system) is counted.
# Prints the medians of N runs (FENLO_BENCH_RUNS, default 7) and the ratios:
# of the whole reader process, and of the 100 MB alone, which is the whole
# less the same reader's run on no output (its exec, dynamic linking and
# set-up: about 4 ms for cat; about 30 ms for the client's program, which maps
# GTK's libraries with the runtime library, as the client does once at start).
#
#   bench/engine-output/run.sh [BUILD_DIR]
set -euo pipefail
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${FENLO_BUILD:-${BUILD:-$SOURCE/build}}}
RUNS=${FENLO_BENCH_RUNS:-7}
MB=${FENLO_ENGINE_OUTPUT_MB:-100}
DRIVER=$BUILD/bench/engine-output/fenlo-bench-engine-output
PY=${PYTHON:-/usr/bin/python3}

if [ ! -d "$BUILD" ]; then
  (cd "$SOURCE" && cmake --preset dev -B "$BUILD" >/dev/null)
fi
cmake --build "$BUILD" -j2 --target fenlo-bench-engine-output >/dev/null

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
DATA=$WORK/engine-output.txt
# Engine-like console lines, with the tap and server-node lines at the ends.
"$PY" - "$DATA" "$MB" <<'PY'
import sys
path, mb = sys.argv[1], int(sys.argv[2])
target = mb * 1024 * 1024
block = "".join("[quorl] tunnel stats: rx 1048576 tx 524288 packets %d latency 23ms\n" % i
                for i in range(1000)).encode()
with open(path, "wb") as f:
    f.write(b"Created local tap device IP 10.1.0.2 mask 255.255.255.0\n")
    written = 0
    while written < target:
        chunk = block[: target - written]
        f.write(chunk)
        written += len(chunk)
    f.write(b"[quorl] [OK] Quorl <<< ================ >>> Server Node 203.0.113.7:443\n")
PY
cat "$DATA" >/dev/null  # into the page cache before the first run

cat_cpu() {  # reader CPU seconds of: cat FILE | cat > /dev/null (wait4's rusage, in µs)
  "$PY" - "$1" <<'PY'
import os, subprocess, sys
writer = subprocess.Popen(["cat", sys.argv[1]], stdout=subprocess.PIPE)
reader = subprocess.Popen(["cat"], stdin=writer.stdout, stdout=subprocess.DEVNULL)
writer.stdout.close()
_, _, usage = os.wait4(reader.pid, 0)
writer.wait()
print("%.4f" % (usage.ru_utime + usage.ru_stime))
PY
}
client_cpu() {  # reader CPU seconds of the client's path on FILE; then --no-log, maybe
  local file=$1
  shift
  "$DRIVER" "$@" cat "$file" >/dev/null 2>"$WORK/c"
  awk '{ printf "%.4f\n", $1 + $2 }' "$WORK/c"
}

declare -a CAT CLIENT QUIET CAT0 CLIENT0
for ((i = 0; i < RUNS; i++)); do
  CAT+=("$(cat_cpu "$DATA")")
  CLIENT+=("$(client_cpu "$DATA")")
  QUIET+=("$(client_cpu "$DATA" --no-log)")
  CAT0+=("$(cat_cpu /dev/null)")
  CLIENT0+=("$(client_cpu /dev/null)")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m_cat=$(median "${CAT[@]}")
m_client=$(median "${CLIENT[@]}")
m_quiet=$(median "${QUIET[@]}")
m_cat0=$(median "${CAT0[@]}")
m_client0=$(median "${CLIENT0[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "n/a (floor 0)" }'; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a - b }'; }
d_cat=$(less "$m_cat" "$m_cat0")
d_client=$(less "$m_client" "$m_client0")
d_quiet=$(less "$m_quiet" "$m_client0")

echo "engine output: $MB MB through a pipe, reader CPU time (user+sys), median of $RUNS runs"
printf '  %-44s %8s s\n' "cat (floor)" "$m_cat"
printf '  %-44s %8s s   %s cat\n' "client monitor (decode, match, log lines)" "$m_client" "$(ratio "$m_client" "$m_cat")"
printf '  %-44s %8s s   %s cat\n' "client monitor without log lines" "$m_quiet" "$(ratio "$m_quiet" "$m_cat")"
printf '  %-44s %8s s / %s s\n' "start, no output: cat / client" "$m_cat0" "$m_client0"
echo "the 100 MB alone (the above less the start)"
printf '  %-44s %8s s\n' "cat (floor)" "$d_cat"
printf '  %-44s %8s s   %s cat\n' "client monitor (decode, match, log lines)" "$d_client" "$(ratio "$d_client" "$d_cat")"
printf '  %-44s %8s s   %s cat\n' "client monitor without log lines" "$d_quiet" "$(ratio "$d_quiet" "$d_cat")"
echo "  runs: cat ${CAT[*]}"
echo "  runs: client ${CLIENT[*]}"
echo "  runs: client without log ${QUIET[*]}"
echo "  runs: start, cat ${CAT0[*]}"
echo "  runs: start, client ${CLIENT0[*]}"
