#!/usr/bin/env bash
# Builds the benchmarks (Release, own build folder) and prints their figures.
# Not part of the tests. Usage: bash bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${TESSAM_BENCH_BUILD:-build-bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
run() {
  cmake --build "$BUILD" --target "$1" -j2 >/dev/null
  QT_QPA_PLATFORM=offscreen "$BUILD/bench/$1"
}

run bench_link
run bench_flood
run bench_scan
bash bench/bench_startup.sh "$BUILD"
run bench_decode
bash bench/bench_decode_startup.sh "$BUILD"
