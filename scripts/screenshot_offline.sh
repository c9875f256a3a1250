#!/usr/bin/env bash
# Takes the pictures of working without an ECU, in English and in Chinese, on a virtual display the size of a
# workshop laptop's (1366 x 768): K42 started with a configuration file and no ECU, the file changed on the
# parameter page, the start-up search's finding in the status bar (docs/manual/images/LANG/offline.png), then the simulated ECU appearing beside it: the compare
# window with the question (docs/manual/images/LANG/offline-connect.png).
# Usage: scripts/screenshot_offline.sh [BUILD_DIR]   (default: build)
programs="K42 ecusim k42ctl" source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"

shoot() {
    local language=$1 images=$root/docs/manual/images/$2
    new_work
    printf '%s\r\n3.1' "$language" > "$work/language.ini"
    start_ecusim
    (cd "$work" && "$build/bin/k42ctl" --port "$work/ecu.pty" save ConfigData/golf.r8d 2>/dev/null)
    # The file asks for another change-over temperature than the ECU holds.
    printf '\x2d' | dd of="$work/ConfigData/golf.r8d" bs=1 seek=11 conv=notrunc status=none
    kill "$ecusim" 2>/dev/null || true
    wait "$ecusim" 2>/dev/null || true
    (cd "$work" && DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        '$build/bin/K42' ConfigData/golf.r8d & k42=\$!
        sleep 10
        window=\$(xdotool search --onlyvisible --pid \$k42 | head -n 1)
        import -window \"\$window\" '$images/offline.png'
        '$build/bin/ecusim' --link '$work/ecu.pty' >/dev/null </dev/null & ecu=\$!
        sleep 2
        xdotool windowfocus \$window key alt+p Return
        sleep 12
        import -window root '$images/offline-connect.png'
        kill \$k42 \$ecu")
    rm -rf "$work"
}

shoot English.lng en
shoot Chinese.lng zh
echo "wrote offline.png and offline-connect.png in docs/manual/images/en and zh"
