#!/usr/bin/env bash
# Takes the README's pictures of the OBD dialogs, in English and in Chinese: K42 on a virtual display the size
# of a workshop laptop's (1366 x 768) against ecusim with its OBD-II adapter and simulated vehicle
# (ecusim --obd); the fault-code dialog once the codes are listed (docs/manual/images/LANG/fault-codes.png), then,
# driving the simulated engine as the dialog asks, the smart-calibration dialog during cell learning
# (docs/manual/images/LANG/smart.png). Takes about two minutes per language.
# Usage: scripts/screenshot_smart.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)

# LANGUAGE, its file, and where its calibration tab is in the main window (the tabs' widths follow their texts).
shoot() {
    local language=$1 file=$2 tab=$3 images=$root/docs/manual/images/$4
    local work
    work=$(mktemp -d)
    cp -r demo/workdir/. "$work"
    printf '%s\r\n3.1' "$file" > "$work/language.ini"
    mkfifo "$work/commands"
    "$build/bin/ecusim" --link "$work/ecu.pty" --dump "$work/dump.json" --obd --link "$work/obd.pty" \
        --stored P0133,P0301 --pending P0420 --gas-lean 15 --coolant 85 --rpm 800 --time 2600 \
        >/dev/null <"$work/commands" &
    local sim=$!
    exec 3>"$work/commands"
    for _ in $(seq 50); do [ -e "$work/obd.pty" ] && break; sleep 0.1; done
    printf '%s\r\n%s' "$work/ecu.pty" "$work/obd.pty" > "$work/Dev.dat"
    (cd "$work" && DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        '$build/bin/K42' & k42=\$!
        sleep 8
        window=\$(xdotool search --onlyvisible --pid \$k42 | head -n 1)
        xdotool mousemove --window \$window $tab 53 click 1   # the calibration tab
        sleep 1
        xdotool mousemove --window \$window 320 363 click 1  # smart calibration
        sleep 9
        xdotool key Return   # the notice
        sleep 2
        import -window root '$images/fault-codes.png'
        xdotool key Escape
        sleep 30
        echo 'drive 3000 4200' >&3
        sleep 45
        echo 'drive 800 2600' >&3
        sleep 15
        echo 'drive 2000 3200' >&3
        sleep 12
        import -window root '$images/smart.png'
        kill \$k42")
    echo quit >&3
    exec 3>&-
    wait "$sim" 2>/dev/null || true
    rm -rf "$work"
}

shoot english English.lng 424 en
shoot chinese Chinese.lng 276 zh
echo "wrote docs/manual/images/{en,zh}/fault-codes.png and docs/manual/images/{en,zh}/smart.png"
