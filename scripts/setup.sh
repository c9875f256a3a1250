#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need. Safe to run again.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev libgtest-dev libgmock-dev
          clang-format xvfb xauth xdotool imagemagick fonts-wqy-microhei fonts-wqy-zenhei
          qt6-translations-l10n time poppler-utils)
# The fuzz targets (K42_FUZZ=1, scripts/fuzz.sh) need clang and its libFuzzer runtime, which Debian 12 ships
# in libclang-rt-14-dev.
if [ "${K42_FUZZ:-0}" = 1 ]; then packages+=(clang-14 clang libclang-rt-14-dev); fi
# The Debian package (scripts/package.sh) is checked with lintian; the Windows core (scripts/windows-core.sh)
# is cross-built with MinGW-w64 and its tests run under Wine.
# Both come without the packages they merely recommend (Wine's recommend hundreds of megabytes).
lean=()
if [ "${K42_PACKAGING:-0}" = 1 ]; then lean+=(dpkg-dev lintian); fi
if [ "${K42_WINDOWS:-0}" = 1 ]; then lean+=(g++-mingw-w64-x86-64-posix wine64 googletest); fi
not_installed() {
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}
missing=($(not_installed "${packages[@]}"))
missing_lean=($(not_installed "${lean[@]}"))
if [ $((${#missing[@]} + ${#missing_lean[@]})) -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    [ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
    [ ${#missing_lean[@]} -eq 0 ] ||
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing_lean[@]}"
fi
