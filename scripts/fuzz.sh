#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz and runs each for SECONDS (default 30),
# starting from its committed seed corpus (fuzz/corpus/<target>) in a scratch copy, so the repository's
# corpus stays small. Fails on the first crash or sanitizer report; the reproducer is left in build-fuzz.
set -euo pipefail
seconds=${1:-30}
cd "$(dirname "$0")/.."
K42_FUZZ=1 bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK42_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in session config_file settings_language firmware_file bootloader obd_reply recording; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    cp -n fuzz/corpus/$target/* "$corpus"/ 2>/dev/null || true
    echo "fuzz_$target: $seconds s"
    (cd build-fuzz && ./fuzz/fuzz_$target -max_total_time="$seconds" -max_len=4096 -timeout=20 \
        -print_final_stats=1 "corpus/$target" 2>"fuzz_$target.log") || {
        tail -40 "build-fuzz/fuzz_$target.log"
        exit 1
    }
    grep -aE "stat::number_of_executed_units|stat::peak_rss_mb" "build-fuzz/fuzz_$target.log" | sed 's/^/  /'
done
