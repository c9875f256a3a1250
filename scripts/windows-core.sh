#!/usr/bin/env bash
# Cross-builds the Qt-free core (protocol, data model, file formats, updater protocol, simulators), fwgenc and
# their tests for 64-bit Windows with MinGW-w64, GoogleTest built from Debian's source package for the
# target, and runs the tests under Wine. Usage: scripts/windows-core.sh [BUILD_DIR]   (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
K42_WINDOWS=1 bash scripts/setup.sh
dir=${1:-build-windows}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DK42_WERROR=ON -DK42_CORE_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DK42_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
cmake --build "$dir" -j"$(nproc)"
# Wine's own prefix for this build, made once; its messages about a missing display are of no interest.
export WINEPREFIX=$PWD/$dir/wineprefix WINEDEBUG=-all
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
[ -d "$WINEPREFIX" ] || "$wine" wineboot --init >/dev/null 2>&1 || true
(cd "$dir" && ctest --output-on-failure --timeout 600)
