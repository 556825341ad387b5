#!/usr/bin/env bash
# One-shot start-up of tessam-cli decode: CPU time (user + system) of one
# process decoding one telegram file, mean over N runs, against tessam-cli
# --version, which starts the Qt application object and does nothing else.
# CPU time, not wall time, so a busy machine does not change the figure much.
# Usage: bench/bench_decode_startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-50}"
cmake --build "$build" --target tessam-cli >/dev/null
cli="$build/tessam-cli"
file=tests/data/en13757/heat_kam.hex
cpu_ms() { # command...: mean CPU milliseconds of its runs
  (
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
    times
  ) | tail -n 1 | awk -v n="$runs" '{
      t = 0
      for (k = 1; k <= 2; k++) { split($k, p, "m"); t += p[1] * 60 + substr(p[2], 1, length(p[2]) - 1) }
      printf "%.2f", t * 1000 / n }'
}
"$cli" decode "$file" >/dev/null # warm the page cache
echo "tessam-cli decode one file: $(cpu_ms "$cli" decode "$file") ms CPU a run (mean of $runs)"
echo "tessam-cli --version:       $(cpu_ms "$cli" --version) ms CPU a run (mean of $runs)"
