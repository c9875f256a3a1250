# Sourced by the real-time benchmark scripts: a work folder of their own, and at exit every background program
# they started (each adds its pid to pids) stopped and the folder removed.
# BENCH_NAME names the folder: /tmp/k42-$BENCH_NAME.XXXXXX.
work=$(mktemp -d "/tmp/k42-$BENCH_NAME.XXXXXX")
pids=()

cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# wait_for_terminal NAME: waits up to 10 s for the ecusim started on $work/NAME.pty; exits when it never came.
wait_for_terminal() {
    for _ in $(seq 100); do [ -e "$work/$1.pty" ] && return; sleep 0.1; done
    echo "$BENCH_NAME: ecusim $1 did not start" >&2
    exit 1
}
