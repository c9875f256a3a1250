#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz and runs each for SECONDS (default 30), one
# target per core at a time, starting from its committed seed corpus (fuzz/corpus/<target>) in a scratch copy,
# so the repository's corpus stays small. Fails when a target found a crash or a sanitizer report; the
# reproducer is left in build-fuzz.
set -euo pipefail
seconds=${1:-30}
cd "$(dirname "$0")/.."
K42_FUZZ=1 bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK42_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One target per core at a time: each still gets its SECONDS of a whole core, in a fraction of the wall time.
fuzz_one() {
    local target=$1 seconds=$2 corpus=build-fuzz/corpus/$1
    mkdir -p "$corpus"
    cp -n fuzz/corpus/$target/* "$corpus"/ 2>/dev/null || true
    if ! (cd build-fuzz && ./fuzz/fuzz_$target -max_total_time="$seconds" -max_len=4096 -timeout=20 \
        -print_final_stats=1 "corpus/$target" 2>"fuzz_$target.log"); then
        echo "fuzz_$target: FAILED"
        tail -40 "build-fuzz/fuzz_$target.log"
        return 1
    fi
    echo "fuzz_$target: $seconds s"
    grep -aE "stat::number_of_executed_units|stat::peak_rss_mb" "build-fuzz/fuzz_$target.log" | sed 's/^/  /'
}
export -f fuzz_one
printf '%s\n' session config_file settings_language firmware_file bootloader obd_reply recording |
    xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$1" "$2" >"build-fuzz/fuzz_$1.out"; status=$?; cat "build-fuzz/fuzz_$1.out"; exit $status' _ {} "$seconds"
