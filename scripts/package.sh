#!/usr/bin/env bash
# Builds the Debian package k42_<version>_amd64.deb into build/ (the test build, so CI compiles nothing again)
# and checks it with lintian, which
# must report no errors. With --check it then installs the package, starts K42 on the offscreen platform in a
# fresh home folder, checks that the user's working folder was made with the language files and the manual,
# runs k42ctl --help, and removes the package again (needs root, as dpkg does).
# Usage: scripts/package.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
check=0
[ "${1:-}" = --check ] && check=1
K42_PACKAGING=1 bash scripts/setup.sh
dir=build
bash scripts/build.sh "$dir"
rm -f "$dir"/k42_*_amd64.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/k42_*_amd64.deb)
echo "built $deb"
# Tags of severity error fail the build; warnings are printed for the record.
lintian --tag-display-limit 0 --fail-on error "$deb"
echo "lintian: no errors"
[ $check = 1 ] || exit 0

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
home=$(mktemp -d)
k42=""
cleanup() {
    [ -n "$k42" ] && kill "$k42" 2>/dev/null && wait "$k42" 2>/dev/null
    $sudo_cmd dpkg -P k42 >/dev/null 2>&1 || true
    rm -rf "$home"
}
trap cleanup EXIT
$sudo_cmd dpkg -i "$deb" >/dev/null
folder=$home/.local/share/Vantor/K42
(cd "$home" && exec env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home" \
    /usr/bin/K42 >"$home/k42.log" 2>&1) &
k42=$!
for _ in $(seq 300); do
    [ -f "$folder/Lang/Chinese.lng" ] && [ -f "$folder/Lang/English.lng" ] && break
    sleep 0.2
done
for file in Lang/English.lng Lang/Chinese.lng Docs/index.html Config.ini Ecod.dat Firmware/README.txt; do
    [ -f "$folder/$file" ] || { echo "K42 did not make $folder/$file"; cat "$home/k42.log"; exit 1; }
done
[ -d "$folder/ConfigData" ] || { echo "K42 did not make $folder/ConfigData"; exit 1; }
kill -0 "$k42" || { echo "K42 ended at start"; cat "$home/k42.log"; exit 1; }
echo "K42 made the working folder $folder"
/usr/bin/k42ctl --help | grep -q "usage: k42ctl"
echo "k42ctl --help works"
kill "$k42" && wait "$k42" 2>/dev/null || true
k42=""
$sudo_cmd dpkg -P k42 >/dev/null
[ ! -e /usr/bin/K42 ] && [ ! -e /usr/share/k42 ] || { echo "the package left files behind"; exit 1; }
echo "the package installs, starts K42 and removes cleanly"
