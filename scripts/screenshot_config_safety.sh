#!/usr/bin/env bash
# Takes the pictures of the configuration safety and MAP editing, in English and in Chinese, on a virtual
# display the size of a workshop laptop's (1366 x 768): the MAP page with its heat map, a selected block and
# the engine time per cell (docs/manual/images/LANG/map-edit.png), and the compare dialog of the ECU against a file
# with a few changes: its parameter list and its MAP grid (docs/manual/images/LANG/compare.png,
# docs/manual/images/LANG/compare-map.png).
# Usage: scripts/screenshot_config_safety.sh [BUILD_DIR]   (default: build)
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"

shoot() {
    local language=$1 name=$2 title=$3 images=$root/docs/manual/images/$4
    new_work
    printf '%s\r\n3.1' "$language" > "$work/language.ini"
    start_ecusim
    (cd "$work" && "$build/bin/k42ctl" --port "$work/ecu.pty" save ConfigData/tuned.r8d 2>/dev/null)
    # The file differs from the ECU in the change-over temperature and speed and in three MAP cells.
    for change in "11 45" "12 90" "146 150" "147 152" "159 160"; do
        set -- $change
        printf "\\x$(printf %02x "$2")" | dd of="$work/ConfigData/tuned.r8d" bs=1 seek="$1" conv=notrunc status=none
    done
    (cd "$work" && DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        '$build/bin/K42' & k42=\$!
        sleep 8
        window=\$(xdotool search --onlyvisible --pid \$k42 | head -n 1)
        xdotool windowfocus \$window key ctrl+Tab
        sleep 1
        xdotool mousemove --window \$window 120 180 click 3
        sleep 1
        xdotool key Up Return
        sleep 1
        xdotool mousemove --window \$window 143 205 click 1
        xdotool windowfocus \$window key shift+Right shift+Right shift+Right shift+Down shift+Down
        sleep 6
        import -window \"\$window\" '$images/map-edit.png'
        xdotool windowfocus \$window key alt+f Down Down Return
        sleep 2
        xdotool key ctrl+a
        xdotool type --delay 20 '$work/ConfigData/tuned.r8d'
        xdotool key Return
        sleep 2
        compare=\$(xdotool search --onlyvisible --name '$title' | head -n 1)
        import -window \"\$compare\" '$images/compare.png'
        xdotool windowfocus \$compare key ctrl+Tab
        sleep 1
        import -window \"\$compare\" '$images/compare-map.png'
        kill \$k42")
    stop_ecusim
}

shoot English.lng english "Compare configurations" en
shoot Chinese.lng chinese "比较配置" zh
echo "wrote map-edit.png, compare.png and compare-map.png in docs/manual/images/en and zh"
