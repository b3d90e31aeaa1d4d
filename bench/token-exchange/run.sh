#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Wall time of one token exchange in a fresh process: the client's request code
# (fenlo-bench-token-exchange) side by side with `curl` posting the same four
# form parts, in the same order, to the same local token-sim, trusting the same
# test CA. Each run is counted from the process's start to the answer handled
# (for curl: to its exit once the answer is written). Runs are interleaved;
# prints the medians of N runs (FENLO_BENCH_RUNS, default 7) and the ratios.
#
#   bench/token-exchange/run.sh [BUILD_DIR]
set -euo pipefail
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-${FENLO_BUILD:-${BUILD:-$SOURCE/build}}}
PY=${PYTHON:-/usr/bin/python3}

if [ ! -d "$BUILD" ]; then
  (cd "$SOURCE" && cmake --preset dev -B "$BUILD" >/dev/null)
fi
BUILD=$(cd "$BUILD" && pwd)  # the CA file must be named by an absolute path
cmake --build "$BUILD" -j2 --target token-sim fenlo-bench-token-exchange >/dev/null

PKI=$BUILD/sim/pki
if [ ! -f "$PKI/ca.pem" ] || [ ! -f "$PKI/server.pem" ]; then
  "$SOURCE/sim/token-sim/make-pki" "$PKI" >/dev/null
fi

exec "$PY" "$SOURCE/bench/token-exchange/exchange.py" \
  --sim "$BUILD/sim/token-sim/token-sim" --pki "$PKI" \
  --client "$BUILD/bench/token-exchange/fenlo-bench-token-exchange" \
  --runs "${FENLO_BENCH_RUNS:-7}"
