#!/usr/bin/env bash
# Takes the README's pictures of K42 connected to the simulated ECU: K42 and ecusim on a virtual display the
# size of a workshop laptop's (1366 x 768), a screenshot of the main window once live data are shown
# (docs/k42-main.png, the parameter page), then of the MAP page with its operating-point marker, the
# temperature correction page and the calibration page.
# Usage: scripts/screenshot_k42.sh [BUILD_DIR]   (default: build)
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"
new_work
start_ecusim
cd "$work"
DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
    '$build/bin/K42' & k42=\$!
    sleep 8
    window=\$(xdotool search --onlyvisible --pid \$k42 | head -n 1)
    import -window \"\$window\" '$root/docs/k42-main.png'
    for page in map temperature calibration; do
        xdotool windowfocus \$window key ctrl+Tab
        sleep 2
        import -window \"\$window\" '$root/docs/k42-'\$page'.png'
    done
    kill \$k42"
echo "wrote docs/k42-main.png, docs/k42-map.png, docs/k42-temperature.png, docs/k42-calibration.png"
