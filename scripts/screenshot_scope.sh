#!/usr/bin/env bash
# Takes the README's pictures of the oscilloscope on a 1366 x 768 virtual display, in English and in Chinese:
# K42 connected to the simulated ECU, the scope opened beside it and recording while the ECU switches between
# petrol and gas (docs/scope-live-LANGUAGE.png), then the recording opened again with the cursor on it
# (docs/scope-replay-LANGUAGE.png).
# Usage: scripts/screenshot_scope.sh [BUILD_DIR]   (default: build)
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"

shoot() {
    local language=$1 file=$2
    new_work
    printf '%s\r\n3.1' "$file" > "$work/language.ini"
    mkfifo "$work/ecusim.in"
    ecusim_input=$work/ecusim.in start_ecusim
    (cd "$work" && DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        '$build/bin/K42' & k42=\$!
        sleep 8
        main=\$(xdotool search --onlyvisible --pid \$k42 | head -n 1)
        xdotool windowmove \$main 0 0
        xdotool windowfocus \$main key alt+o
        sleep 2
        scope=\$(xdotool search --onlyvisible --pid \$k42 | grep -v \"^\$main\\\$\" | head -n 1)
        xdotool windowmove \$scope 240 60
        xdotool windowfocus \$scope key alt+r
        sleep 6; echo fuel >&3
        sleep 5; xdotool windowfocus \$scope key m
        sleep 6; echo fuel >&3
        sleep 9
        import -window root '$root/docs/scope-live-$language.png'
        xdotool windowfocus \$scope key alt+r
        recording=\$(ls \"$work\"/ConfigData/Recordings/*.csv | head -n 1)
        xdotool windowfocus \$scope key alt+o
        sleep 2
        xdotool type --delay 20 \"\$recording\"
        xdotool key Return
        sleep 2
        xdotool mousemove --window \$scope 520 300
        sleep 1
        import -window root '$root/docs/scope-replay-$language.png'
        kill \$k42")
    ecusim_input=$work/ecusim.in stop_ecusim
}

shoot english English.lng
shoot chinese Chinese.lng
echo "wrote docs/scope-live-english.png, docs/scope-replay-english.png, docs/scope-live-chinese.png, docs/scope-replay-chinese.png"
