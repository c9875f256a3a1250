#!/usr/bin/env bash
# bench/idle_cpu.sh [SECONDS]: what the programs cost while nobody touches them, in real time. All at once, each
# with its own ecusim on a pseudo-terminal:
#   K42 (offscreen platform) connected, polling live data;
#   K42 on a virtual X display (Xvfb), connected, when xvfb-run is installed;
#   K42 (offscreen) not connected: its last port does not exist and no listed port answers, so the search
#     gives up and the no-ECU warning stays open, as on a fitter's laptop without the ECU;
#   k42ctl live.
# After a warm-up (connection, every section read) it takes the CPU time of each process from /proc over SECONDS
# (default 60) and prints it as a share of one core, with its wake-ups a second (the context switches of all its
# threads, voluntary and involuntary, from /proc over the same window: less dependent on the machine's load than
# CPU time) and the resident memory at the end, and checks that the connected ones kept polling. Uses the programs in build/bin (or $K42_BUILD_DIR/bin), so older builds can be
# measured with the same script on the same machine.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${K42_BUILD_DIR:-$root/build}/bin
BENCH_NAME=idle_cpu
source "$root/bench/background.sh"
warmup=15
hz=$(getconf CLK_TCK)

# start_ecusim NAME: an ecusim on $work/NAME.pty that dumps its state to $work/NAME.json when it ends.
start_ecusim() {
    "$bin/ecusim" --link "$work/$1.pty" --dump "$work/$1.json" </dev/null >/dev/null &
    pids+=($!)
    printf -v "${1}_pid" '%s' "$!"
    wait_for_terminal "$1"
}

# start_k42 NAME PORT [WRAPPER...]: K42 in its own working folder whose Dev.dat names PORT.
start_k42() {
    local name=$1 port=$2
    shift 2
    mkdir "$work/$name"
    cp -r "$root/demo/workdir/." "$work/$name/"
    printf '%s\r\n' "$port" >"$work/$name/Dev.dat"
    (cd "$work/$name" && XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/$name/config" exec "$@" "$bin/K42" \
        >"$work/$name.log" 2>&1) &
    pids+=($!)
    printf -v "${name}_pid" '%s' "$!"
}

# The process that runs K42 under a wrapper (xvfb-run starts it as a child of its own).
k42_process() {
    local pid=$1
    for _ in $(seq 50); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = K42 ] && { echo "$pid"; return; }
        local child
        child=$(pgrep -P "$pid" -x K42 || true)
        [ -n "$child" ] && { echo "$child"; return; }
        for grandchild in $(pgrep -P "$pid" || true); do
            child=$(pgrep -P "$grandchild" -x K42 || true)
            [ -n "$child" ] && { echo "$child"; return; }
        done
        sleep 0.2
    done
    echo "idle_cpu: K42 did not start" >&2
    exit 1
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Threads that ended within the window take their switches with them; the programs' threads live throughout.
context_switches() { cat "/proc/$1/task/"*/status 2>/dev/null | awk '/^(nonvoluntary|voluntary)_ctxt_switches:/ {n += $2} END {print n + 0}'; }
resident_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
live_requests() { grep -o '"0x10":[0-9]*' "$work/$1.json" | cut -d: -f2 || echo 0; }

names=()
start_ecusim ecu_offscreen
start_k42 offscreen "$work/ecu_offscreen.pty" env QT_QPA_PLATFORM=offscreen
names+=(offscreen)
if command -v xvfb-run >/dev/null; then
    start_ecusim ecu_xvfb
    start_k42 xvfb "$work/ecu_xvfb.pty" env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1366x768x24"
    names+=(xvfb)
fi
start_k42 unconnected "$work/no-such-port" env QT_QPA_PLATFORM=offscreen
names+=(unconnected)
start_ecusim ecu_ctl
"$bin/k42ctl" --port "$work/ecu_ctl.pty" --timeout $((warmup + seconds + 600)) live --count 1000000000 \
    >"$work/live.csv" 2>"$work/k42ctl.log" &
pids+=($!)
ctl_pid=$!
names+=(ctl)

declare -A process
for name in "${names[@]}"; do
    [ "$name" = ctl ] && continue
    pid_var=${name}_pid
    process[$name]=$(k42_process "${!pid_var}")
done
process[ctl]=$ctl_pid
# Ended first on exit: xvfb-run leaves its K42 and its X server behind when only the wrapper is stopped.
pids=("${process[@]}" "${pids[@]}")

sleep "$warmup"
declare -A before switches_before
for name in "${names[@]}"; do
    before[$name]=$(cpu_ticks "${process[$name]}")
    switches_before[$name]=$(context_switches "${process[$name]}")
done
rows_before=$(wc -l <"$work/live.csv")
sleep "$seconds"
declare -A used switches memory
for name in "${names[@]}"; do
    used[$name]=$(($(cpu_ticks "${process[$name]}") - before[$name]))
    switches[$name]=$(($(context_switches "${process[$name]}") - switches_before[$name]))
    memory[$name]=$(resident_mb "${process[$name]}")
done
rows_after=$(wc -l <"$work/live.csv")

# The ECUs dump their counts when they end.
for ecu in ecu_offscreen ecu_xvfb ecu_ctl; do
    pid_var=${ecu}_pid
    [ -n "${!pid_var:-}" ] && kill "${!pid_var}" 2>/dev/null || true
done
for _ in $(seq 50); do [ -s "$work/ecu_offscreen.json" ] && break; sleep 0.1; done
sleep 0.5

declare -A label=([offscreen]="K42 connected (offscreen)" [xvfb]="K42 connected (Xvfb)"
    [unconnected]="K42 not connected (offscreen)" [ctl]="k42ctl live")
status=0
printf '%-32s %10s %12s %12s %s\n' program "CPU %" "wake-ups/s" "resident MB" "polling"
for name in "${names[@]}"; do
    share=$(awk -v t="${used[$name]}" -v hz="$hz" -v s="$seconds" 'BEGIN {printf "%.2f", 100 * t / hz / s}')
    rate=$(awk -v n="${switches[$name]}" -v s="$seconds" 'BEGIN {printf "%.0f", n / s}')
    case $name in
        offscreen) polled="$(live_requests ecu_offscreen) live requests" ;;
        xvfb) polled="$(live_requests ecu_xvfb) live requests" ;;
        ctl) polled="$((rows_after - rows_before)) rows in ${seconds} s" ;;
        *) polled="-" ;;
    esac
    printf '%-32s %10s %12s %12s %s\n' "${label[$name]}" "$share" "$rate" "${memory[$name]}" "$polled"
done
[ "$((rows_after - rows_before))" -gt 0 ] || { echo "idle_cpu: k42ctl stopped polling" >&2; status=1; }
exit "$status"
