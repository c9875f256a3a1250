#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
# K42_SANITIZE=1 builds into build-asan with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ "${K42_SANITIZE:-0}" = 1 ]; then
    dir=build-asan
    bash scripts/build.sh "$dir" -DK42_SANITIZE=ON -DK42_BENCHMARKS=OFF
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    dir=build
    bash scripts/build.sh "$dir"
fi
cd "$dir"
ctest --output-on-failure --timeout 300 -j"$(nproc)"
