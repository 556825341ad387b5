#!/usr/bin/env bash
# Build and check times, printed in seconds (wall clock; the machine's load
# counts, so say how loaded it was when quoting them).
#
#   bash bench/buildtime.sh fresh
#       A new build folder (build-time, configured as scripts/test.sh does),
#       compiler cache off: the whole build, then every test (ctest -j2).
#   bash bench/buildtime.sh change [FILE] [TEST_REGEX]
#       In build-asan (configured as scripts/test.sh does, built before): FILE
#       (default sim/m1device.cpp) is touched, the tests matching TEST_REGEX
#       (default ^sim_tst_m1device$) are rebuilt with what they need, and run.
#   bash bench/buildtime.sh demo
#       What scripts/demo.sh builds in a new folder, compiler cache off.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-change}
asan=(-G Ninja -DTESSAM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"

case "$mode" in
fresh)
  rm -rf build-time
  export CCACHE_DISABLE=1
  t0=$(now)
  cmake -S . -B build-time "${asan[@]}" >/dev/null
  cmake --build build-time >/dev/null
  build=$(since "$t0")
  t1=$(now)
  ctest --test-dir build-time -j2 >build-time/ctest.log 2>&1 || true
  tests=$(since "$t1")
  echo "fresh build: ${build} s ($(ninja -C build-time -t commands | wc -l) commands); all tests: ${tests} s ($(grep -o '[0-9]* tests failed out of [0-9]*' build-time/ctest.log || grep -o '100% tests passed.*' build-time/ctest.log))"
  ;;
change)
  file=${2:-sim/m1device.cpp}
  regex=${3:-^sim_tst_m1device\$}
  [ -f build-asan/build.ninja ] || cmake -S . -B build-asan "${asan[@]}" >/dev/null
  mapfile -t targets < <(ctest --test-dir build-asan -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: //p')
  [ ${#targets[@]} -gt 0 ] || { echo "no test matches $regex"; exit 1; }
  cmake --build build-asan --target "${targets[@]}" >/dev/null # up to date first
  touch "$file"
  t0=$(now)
  cmake --build build-asan --target "${targets[@]}" >/dev/null
  build=$(since "$t0")
  t1=$(now)
  ctest --test-dir build-asan -R "$regex" >/dev/null
  tests=$(since "$t1")
  echo "one-file change ($file): rebuild ${build} s, its tests (${targets[*]}) ${tests} s"
  ;;
demo)
  rm -rf build-time-demo
  export CCACHE_DISABLE=1
  t0=$(now)
  cmake -S . -B build-time-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-time-demo --target tessam >/dev/null
  echo "demo build (tessam alone): $(since "$t0") s"
  ;;
*)
  echo "usage: bash bench/buildtime.sh fresh | change [FILE] [TEST_REGEX] | demo"
  exit 2
  ;;
esac
