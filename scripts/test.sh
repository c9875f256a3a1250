#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test, tier by tier.
# Every tier mostly waits (simulated ports, offscreen windows on timers, programs on pseudo-terminals), so each
# runs four tests per core; the end-to-end cases that hold a real line's timing rules with little slack (the
# flashes) run alone (tests/CMakeLists.txt). Exits non-zero when any test failed.
# K42_SANITIZE=1 builds into build-asan with AddressSanitizer and UndefinedBehaviorSanitizer; its programs spend
# several times the CPU on every byte, so there the end-to-end tier runs one test per core.
# K42_TIERS="unit window" runs only those tiers (default: unit window end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ "${K42_SANITIZE:-0}" = 1 ]; then
    dir=build-asan
    bash scripts/build.sh "$dir" -DK42_SANITIZE=ON -DK42_BENCHMARKS=OFF
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    end_to_end_jobs=$(nproc)
else
    dir=build
    bash scripts/build.sh "$dir"
fi
cores=$(nproc)
bash scripts/run_tiers.sh "$dir" "${K42_TIERS:-unit window end-to-end}" $((cores * 4)) "${end_to_end_jobs:-$((cores * 4))}"
