#!/usr/bin/env bash
# bench/soak.sh MINUTES: K42 (offscreen) and `k42ctl live`, each connected to its own ecusim over a
# pseudo-terminal, for the given time. K42's ECU falls silent for 8 s every 3 minutes, so K42 loses the link and
# connects again (k42ctl ends on a lost link by design, so its ECU stays up). Prints resident memory, CPU time,
# open file descriptors and threads of both programs at the start (after a warm-up) and at the end, and fails
# when the resident memory of either has grown by more than 2 MB or when either stopped polling live data.
# Uses the programs in build/bin (or $K42_BUILD_DIR/bin).
set -euo pipefail
minutes=${1:?usage: bench/soak.sh MINUTES}
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${K42_BUILD_DIR:-$root/build}/bin
BENCH_NAME=soak
source "$root/bench/background.sh"
warmup=30
silence_every=180

# start_ecusim NAME: an ecusim on $work/NAME.pty that takes its commands from the descriptor in ${NAME}_ctl.
start_ecusim() {
    mkfifo "$work/$1.ctl"
    "$bin/ecusim" --link "$work/$1.pty" --dump "$work/$1.json" <"$work/$1.ctl" >/dev/null &
    pids+=($!)
    exec {fd}>"$work/$1.ctl"
    printf -v "${1}_ctl" '%s' "$fd"
    wait_for_terminal "$1"
}

# The number of live-data requests ecusim NAME has answered so far.
live_requests() {
    local fd=${1}_ctl
    rm -f "$work/$1.json"
    echo dump >&"${!fd}"
    for _ in $(seq 50); do [ -s "$work/$1.json" ] && break; sleep 0.1; done
    grep -o '"0x10":[0-9]*' "$work/$1.json" | cut -d: -f2 || echo 0
}

# sample PID: resident kB, CPU seconds, open descriptors, threads.
sample() {
    local ticks rss fds threads
    ticks=$(awk '{print $14 + $15}' "/proc/$1/stat")
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status")
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$1/status")
    fds=$(ls "/proc/$1/fd" | wc -l)
    echo "$rss $(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.2f", t / hz}') $fds $threads"
}

start_ecusim k42ecu
start_ecusim ctlecu

mkdir "$work/k42"
cp -r "$root/demo/workdir/." "$work/k42/"
printf '%s\r\n' "$work/k42ecu.pty" >"$work/k42/Dev.dat"
(cd "$work/k42" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" exec "$bin/K42" >"$work/k42.log" 2>&1) &
k42=$!
pids+=($k42)
"$bin/k42ctl" --port "$work/ctlecu.pty" --timeout $((minutes * 60 + 600)) live --count 1000000000 \
    >"$work/live.csv" 2>"$work/k42ctl.log" &
ctl=$!
pids+=($ctl)

sleep "$warmup"
for pid in $k42 $ctl; do kill -0 "$pid" 2>/dev/null || { echo "soak: a program ended during the warm-up" >&2; exit 1; }; done
read -r k42_rss0 k42_cpu0 k42_fd0 k42_thr0 <<<"$(sample $k42)"
read -r ctl_rss0 ctl_cpu0 ctl_fd0 ctl_thr0 <<<"$(sample $ctl)"
echo "start    K42: ${k42_rss0} kB resident, ${k42_cpu0} s CPU, ${k42_fd0} descriptors, ${k42_thr0} threads"
echo "start k42ctl: ${ctl_rss0} kB resident, ${ctl_cpu0} s CPU, ${ctl_fd0} descriptors, ${ctl_thr0} threads"

end=$((SECONDS + minutes * 60))
next_silence=$((SECONDS + silence_every))
losses=0
while [ "$SECONDS" -lt "$end" ]; do
    sleep 5
    for pid in $k42 $ctl; do kill -0 "$pid" 2>/dev/null || { echo "soak: a program ended" >&2; exit 1; }; done
    # A loss only while there is time left to see the link come back.
    if [ "$SECONDS" -ge "$next_silence" ] && [ $((end - SECONDS)) -gt 60 ]; then
        echo "silence 8" >&"$k42ecu_ctl"
        losses=$((losses + 1))
        next_silence=$((SECONDS + silence_every))
    fi
done

# Polling must still run at the end: both ECUs answer live-data requests over the last 20 seconds.
k42_before=$(live_requests k42ecu)
ctl_before=$(wc -l <"$work/live.csv")
sleep 20
k42_after=$(live_requests k42ecu)
ctl_after=$(wc -l <"$work/live.csv")

read -r k42_rss1 k42_cpu1 k42_fd1 k42_thr1 <<<"$(sample $k42)"
read -r ctl_rss1 ctl_cpu1 ctl_fd1 ctl_thr1 <<<"$(sample $ctl)"
echo "end      K42: ${k42_rss1} kB resident, ${k42_cpu1} s CPU, ${k42_fd1} descriptors, ${k42_thr1} threads"
echo "end   k42ctl: ${ctl_rss1} kB resident, ${ctl_cpu1} s CPU, ${ctl_fd1} descriptors, ${ctl_thr1} threads"
seconds=$((minutes * 60 + 20))
awk -v a="$k42_cpu0" -v b="$k42_cpu1" -v c="$ctl_cpu0" -v d="$ctl_cpu1" -v s="$seconds" \
    'BEGIN {printf "CPU over %d s: K42 %.2f %% of one core, k42ctl %.2f %%\n", s, 100 * (b - a) / s, 100 * (d - c) / s}'
echo "link losses of K42: $losses; live-data requests in the last 20 s: K42 $((k42_after - k42_before)), k42ctl rows $((ctl_after - ctl_before))"

status=0
for name in k42 ctl; do
    rss0=${name}_rss0 rss1=${name}_rss1
    growth=$((${!rss1} - ${!rss0}))
    echo "$name resident memory growth: ${growth} kB"
    if [ "$growth" -gt 2048 ]; then echo "soak: FAIL: $name grew by more than 2 MB" >&2; status=1; fi
done
if [ $((k42_after - k42_before)) -le 0 ]; then echo "soak: FAIL: K42 stopped polling" >&2; status=1; fi
if [ $((ctl_after - ctl_before)) -le 0 ]; then echo "soak: FAIL: k42ctl stopped polling" >&2; status=1; fi
[ "$status" -eq 0 ] && echo "soak: PASS"
exit "$status"
