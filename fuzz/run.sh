#!/usr/bin/env bash
# Fuzzes every target for real with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and prints the runs each one made.
#
#   bash fuzz/run.sh [seconds per target, default 60] [target ...]
#
# Builds in build-fuzz (the whole program instrumented with clang). Each run
# starts from fuzz/corpus/<target>/ and the telegrams of tests/data/ (for
# `pages`, each telegram once with every decoder choice byte in front); the
# inputs it finds are kept in build-fuzz/fuzz-work/<target>/, crashes in
# build-fuzz/fuzz-crashes/. A crash stops the script with its input named.
# Prints the runs each target made and the runs a second.
#
# With TESSAM_FUZZ_KEEP=1 the corpus found is minimised (libFuzzer -merge=1)
# into fuzz/corpus/<target>/, replacing the files libFuzzer found earlier
# there (named by their SHA-1); the hand-made seeds stay.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-60}
shift || true
BUILD=${TESSAM_FUZZ_BUILD:-build-fuzz}
command -v clang++ >/dev/null || { echo "clang++ is needed (apt-get install clang)"; exit 2; }

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESSAM_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(frameassembler codecs identify telegram pages)
fi
cmake --build "$BUILD" -j2 --target "${TARGETS[@]/#/fuzz_}"

# The telegrams of tests/data (and the ".hex" seeds of the target's corpus) as
# raw seeds; fuzz_pages takes a decoder choice byte in front of the answer.
hexbytes() { perl -0777 -ne 's/^\s*#.*$//mg; s/[^0-9A-Fa-f]//g; print pack("H*", $_)' "$1"; }
seeds() { # target directory
  rm -rf "$2" && mkdir -p "$2"
  find tests/data "fuzz/corpus/$1" -name '*.hex' | while read -r f; do
    name=$(echo "$f" | tr '/' '_')
    if [ "$1" = pages ]; then
      hexbytes "$f" | perl -e 'local $/; my $d = <STDIN>; for my $c (0..63) { open(my $o, ">", "$ARGV[0].$c") or die; print $o chr($c), $d }' "$2/$name"
    else
      hexbytes "$f" > "$2/$name"
    fi
  done
}

export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
mkdir -p "$BUILD/fuzz-crashes"
printf '%-16s %12s %10s %10s\n' target runs seconds runs/s
for t in "${TARGETS[@]}"; do
  work="$BUILD/fuzz-work/$t"
  mkdir -p "$work"
  log="$BUILD/fuzz-$t.log"
  SEEDS="$BUILD/fuzz-seeds/$t"
  seeds "$t" "$SEEDS"
  if ! "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1 \
       -artifact_prefix="$BUILD/fuzz-crashes/$t-" "$work" "fuzz/corpus/$t" "$SEEDS" >"$log" 2>&1; then
    tail -40 "$log"
    echo "fuzz_$t failed; its input is in $BUILD/fuzz-crashes/"
    exit 1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  printf '%-16s %12s %10s %10s\n' "$t" "$runs" "$SECONDS_PER_TARGET" "$rate"
  if [ "${TESSAM_FUZZ_KEEP:-0}" = 1 ]; then
    merged="$BUILD/fuzz-merged/$t"
    rm -rf "$merged" && mkdir -p "$merged"
    "$BUILD/fuzz/fuzz_$t" -merge=1 "$merged" "$work" "fuzz/corpus/$t" "$SEEDS" >"$BUILD/fuzz-$t-merge.log" 2>&1
    find "fuzz/corpus/$t" -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
    cp "$merged"/* "fuzz/corpus/$t/"
    echo "  fuzz/corpus/$t: $(ls "fuzz/corpus/$t" | wc -l) files, $(du -sh "fuzz/corpus/$t" | cut -f1)"
  fi
done
