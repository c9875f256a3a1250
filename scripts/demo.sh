#!/usr/bin/env bash
# Sets up the machine, builds, and starts K42 against the built-in ECU simulator: ecusim serves a simulated
# ECU on a pseudo-terminal, K42 runs in a ready working directory (demo/run, made from demo/workdir) whose
# Dev.dat names that terminal, so the search finds the ECU at once, reads every setting and shows live data.
# Without a display (no DISPLAY), K42 runs on a virtual one for 20 seconds and a screenshot is saved as
# demo/run/k42.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
root=$PWD
run=$root/demo/run
rm -rf "$run"
cp -r demo/workdir "$run"
cp -r docs/manual "$run/Docs"
cd "$run"
"$root/build/bin/ecusim" --link "$run/ecu.pty" --dump "$run/ecusim.json" >/dev/null </dev/null &
sim=$!
cleanup() { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 50); do [ -e "$run/ecu.pty" ] && break; sleep 0.1; done
printf '%s\r\n' "$run/ecu.pty" > Dev.dat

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
