# Sourced by the screenshot scripts, with the build folder as its argument (default: build): the repository
# ($root) and the build ($build), a check that the programs a script names in $programs are built, and what each
# shot needs: a working directory of its own made from the demo's ($work) with the simulated ECU on a
# pseudo-terminal in it, named by Dev.dat. At exit, a failure or an interrupt included, every program started
# here is stopped and every working directory removed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
for program in ${programs:-K42 ecusim}; do
    [ -x "$build/bin/$program" ] || { echo "missing $build/bin/$program: build first (bash scripts/build.sh)" >&2; exit 1; }
done

started=()
works=()
screenshot_cleanup() {
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    for folder in "${works[@]}"; do rm -rf "$folder"; done
}
trap screenshot_cleanup EXIT

# new_work: a fresh copy of the demo's working directory in $work.
new_work() {
    work=$(mktemp -d)
    works+=("$work")
    cp -r "$root/demo/workdir/." "$work"
}

# start_ecusim [OPTIONS...]: ecusim on $work/ecu.pty (and on the further terminals the options name with --link),
# its standard input from $ecusim_input (default: none), a FIFO the script then writes commands to on descriptor 3;
# once its terminals are there, Dev.dat names them, one a line. Its pid is $ecusim.
start_ecusim() {
    local links=("$work/ecu.pty") previous=""
    for option in "$@"; do
        [ "$previous" = --link ] && links+=("$option")
        previous=$option
    done
    "$build/bin/ecusim" --link "$work/ecu.pty" "$@" >/dev/null <"${ecusim_input:-/dev/null}" &
    ecusim=$!
    started+=("$ecusim")
    [ -z "${ecusim_input:-}" ] || exec 3>"$ecusim_input"
    for _ in $(seq 50); do [ -e "${links[-1]}" ] && break; sleep 0.1; done
    if [ ${#links[@]} -eq 1 ]; then
        printf '%s\r\n' "${links[0]}" > "$work/Dev.dat"
    else
        printf '%s\r\n%s' "${links[0]}" "${links[1]}" > "$work/Dev.dat"
    fi
}

# stop_ecusim: ends the shot's ecusim and removes its working directory.
stop_ecusim() {
    [ -z "${ecusim_input:-}" ] || exec 3>&-
    kill "$ecusim" 2>/dev/null || true
    wait "$ecusim" 2>/dev/null || true
    rm -rf "$work"
}
