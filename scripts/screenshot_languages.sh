#!/usr/bin/env bash
# Takes the README's pictures of K42 in English and in Chinese against the simulated ECU (the main window
# with the parameter page: docs/k42-main-english.png, docs/k42-main-chinese.png) and of the password dialog
# that a locked ECU brings up (docs/k42-password.png), on a virtual display.
# Usage: scripts/screenshot_languages.sh [BUILD_DIR]   (default: build)
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"

shoot() {  # LANGUAGE_FILE OUTPUT [ECUSIM OPTIONS...]
    local language=$1 output=$2
    shift 2
    new_work
    printf '%s\r\n3.1' "$language" > "$work/language.ini"
    start_ecusim "$@"
    (cd "$work" && XDG_CONFIG_HOME="$work/config" DBUS_SESSION_BUS_ADDRESS=disabled: \
        xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        '$build/bin/K42' & k42=\$!
        sleep 9
        import -window root -crop \"\$(xdotool search --onlyvisible --pid \$k42 | while read w; do
            xdotool getwindowgeometry --shell \$w; done | awk -F= '/WIDTH/{w=\$2} /HEIGHT/{h=\$2} /^X/{x=\$2} /^Y/{y=\$2}
            END{printf \"%dx%d+%d+%d\", w, h, x, y}')\" '$root/$output'
        kill \$k42")
    stop_ecusim
}
shoot English.lng docs/k42-main-english.png
shoot Chinese.lng docs/k42-main-chinese.png
shoot English.lng docs/k42-password.png --password 4711
echo "wrote docs/k42-main-english.png, docs/k42-main-chinese.png, docs/k42-password.png"
