#!/usr/bin/env bash
# Checks on a virtual 1366 x 768 laptop screen with a 40-pixel taskbar that every window of K42 (the main
# window, the search window, the oscilloscope) and of Reflasher lies inside the screen's free area at 100, 125,
# 150 and 200 % (QT_SCALE_FACTOR), in English and in Chinese, and takes the README's pictures at 150 %
# (docs/k42-150-english.png, docs/k42-150-chinese.png: the whole screen, the taskbar's strip drawn dark).
# A virtual display has no desktop: the taskbar is given as the desktop's work area (_NET_WORKAREA on the
# root window), which is where Qt takes a screen's free area from.
# Usage: scripts/screenshot_scales.sh [BUILD_DIR]   (default: build). Exits non-zero if a window does not fit.
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"
failures=0

check() {  # LANGUAGE_FILE SCALE
    local language=$1 scale=$2
    new_work
    printf '%s\r\n3.1' "$language" > "$work/language.ini"
    start_ecusim
    local shot=""
    [ "$scale" = 1.5 ] && shot="$root/docs/k42-150-$(basename "$language" .lng | tr A-Z a-z).png"
    (cd "$work" && XDG_CONFIG_HOME="$work/config" DBUS_SESSION_BUS_ADDRESS=disabled: QT_SCALE_FACTOR=$scale \
        xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
        xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1366, 728"
        fits() {  # PID WHAT
            local ok=0
            for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
                eval "$(xdotool getwindowgeometry --shell "$w")"
                if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt 1366 ] || [ $((Y + HEIGHT)) -gt 728 ]; then
                    echo "  $2: window ${WIDTH}x${HEIGHT} at $X,$Y is not inside 1366x728"; ok=1
                else
                    echo "  $2: window ${WIDTH}x${HEIGHT} at $X,$Y fits"
                fi
            done
            return $ok
        }
        status=0
        "$0/bin/K42" & k42=$!
        sleep 10
        fits $k42 K42 || status=1
        main=$(xdotool search --onlyvisible --pid $k42 | head -n 1)
        if [ -n "$1" ]; then
            xdotool windowfocus "$main"; sleep 1
            import -window root "$1"
            convert "$1" -fill "#202830" -draw "rectangle 0,728 1365,767" "$1"
        fi
        xdotool windowfocus "$main" key alt+o; sleep 3
        fits $k42 "K42 with the oscilloscope" || status=1
        kill $k42; wait $k42 2>/dev/null
        "$0/bin/Reflasher" "$2" & reflasher=$!
        sleep 5
        fits $reflasher Reflasher || status=1
        kill $reflasher; wait $reflasher 2>/dev/null
        exit $status' "$build" "$shot" "$work/ecu.pty") || failures=$((failures + 1))
    stop_ecusim
}

for language in English.lng Chinese.lng; do
    for scale in 1 1.25 1.5 2; do
        echo "$language at ${scale}:"
        check "$language" "$scale"
    done
done
echo "wrote docs/k42-150-english.png, docs/k42-150-chinese.png"
[ "$failures" -eq 0 ]
