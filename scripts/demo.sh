#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tessam on its built-in demo bus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tessam   # the program alone, not the tests
exec ./build/tessam --demo "$@"
