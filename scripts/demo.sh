#!/usr/bin/env bash
# Sets up the machine, builds, and starts K42 against the built-in ECU simulator: ecusim serves a simulated
# ECU on a pseudo-terminal, K42 runs in a ready working directory (demo/run, made from demo/workdir) whose
# Dev.dat names that terminal, so the search finds the ECU at once, reads every setting and shows live data.
# The same ecusim serves an OBD-II adapter on a second terminal (Dev.dat's second line), plugged into the
# vehicle the ECU runs on, whose engine runs 15 % lean on the standard MAP table and has one stored trouble
# code: the calibration page's smart calibration button (Config.ini: SMART_CAL=1) finds it. On ecusim's
# standard input (this terminal) "drive RPM US" holds an engine speed and petrol time, "drive profile"
# returns to the drive profile.
# Without a display (no DISPLAY), K42 runs on a virtual one for 20 seconds and a screenshot is saved as
# demo/run/k42.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only what the demo runs: K42, the simulator, and Reflasher, which K42's upgrade command starts.
K42_TARGETS="K42 ecusim Reflasher" bash scripts/build.sh build
root=$PWD
run=$root/demo/run
rm -rf "$run"
cp -r demo/workdir "$run"
cp -r docs/manual "$run/Docs"
cd "$run"
if [ -n "${DISPLAY:-}" ]; then input=/dev/stdin; else input=/dev/null; fi
"$root/build/bin/ecusim" --link "$run/ecu.pty" --dump "$run/ecusim.json" \
    --obd --link "$run/obd.pty" --stored P0133 --gas-lean 15 --coolant 85 >/dev/null <"$input" &
sim=$!
cleanup() { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do [ -e "$run/obd.pty" ] && break; sleep 0.1; done
printf '%s\r\n%s' "$run/ecu.pty" "$run/obd.pty" > Dev.dat

if [ -n "${DISPLAY:-}" ]; then
    "$root/build/bin/K42"
else
    echo "No display: running K42 on a virtual display for 20 s; the screenshot goes to $run/k42.png"
    xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        '$root/build/bin/K42' & k42=\$!
        sleep 15
        import -window root '$run/k42.png'
        sleep 5
        kill \$k42; wait \$k42 2>/dev/null || true"
fi
