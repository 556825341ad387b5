#!/usr/bin/env bash
# Start-up time to the shown main window and peak memory of tessam on the
# offscreen platform. Usage: bench/bench_startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
runs="${2:-10}"
cmake --build "$build" --target tessam bench_startup >/dev/null
"$build/bench/bench_startup" "$build/tessam" "$runs"
