#!/usr/bin/env bash
# One-shot start-up of tessam-cli decode: wall time of one process decoding
# one telegram file, mean over N runs (and tessam-cli --version, which starts
# the application object, for comparison).
# Usage: bench/bench_decode_startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-50}"
cmake --build "$build" --target tessam-cli >/dev/null
cli="$build/tessam-cli"
file=tests/data/en13757/heat_kam.hex
mean() { # command...
  local start end
  "$@" >/dev/null 2>&1 || true # warm the page cache
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -v n="$runs" 'BEGIN { printf "%.2f", ns / n / 1e6 }'
}
echo "tessam-cli decode one file: $(mean "$cli" decode "$file") ms a run (mean of $runs)"
echo "tessam-cli --version:       $(mean "$cli" --version) ms a run (mean of $runs)"
