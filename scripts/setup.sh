#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need. Safe to run again.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev libgtest-dev libgmock-dev
          libbenchmark-dev socat xvfb xauth xdotool imagemagick fonts-wqy-microhei fonts-wqy-zenhei
          qt6-translations-l10n)
# The fuzz targets (K42_FUZZ=1, scripts/fuzz.sh) need clang and its libFuzzer runtime, which Debian 12 ships
# in libclang-rt-14-dev.
if [ "${K42_FUZZ:-0}" = 1 ]; then packages+=(clang-14 clang libclang-rt-14-dev); fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
