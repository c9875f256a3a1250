#!/usr/bin/env bash
# Sets up the machine, builds, and runs the configurator's link against the built-in ECU simulator on a
# pseudo-terminal, in a ready working directory (demo/run, made from demo/workdir): the search finds the
# simulated ECU through Dev.dat, reads every setting and shows live data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
root=$PWD
run=$root/demo/run
rm -rf "$run"
cp -r demo/workdir "$run"
cd "$run"
"$root/build/src/tools/ecusim/ecusim" --link "$run/ecu.pty" --dump "$run/ecusim.json" >/dev/null </dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$run/ecu.pty" ] && break; sleep 0.1; done
printf '%s\r\n' "$run/ecu.pty" > Dev.dat
ctl="$root/build/src/tools/k42ctl/k42ctl"
echo "== k42ctl probe (searching, last port from Dev.dat first)"
"$ctl" probe
echo "== k42ctl save ConfigData/demo.r8d"
"$ctl" --port "$run/ecu.pty" save ConfigData/demo.r8d && ls -l ConfigData/demo.r8d
echo "== k42ctl live --count 10"
"$ctl" --port "$run/ecu.pty" live --count 10
