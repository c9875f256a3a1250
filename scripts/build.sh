#!/usr/bin/env bash
# Configures and builds into the given folder (default: build). Extra arguments go to CMake.
# K42_TARGETS="K42 ecusim" builds only those targets (and what they need) instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK42_WERROR=ON "$@" >/dev/null
targets=()
[ -z "${K42_TARGETS:-}" ] || targets=(--target ${K42_TARGETS})
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
