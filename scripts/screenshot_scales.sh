#!/usr/bin/env bash
# Checks on a virtual 1366 x 768 laptop screen with a 40-pixel taskbar that every window of K42 (the main
# window, the search window, the oscilloscope, the trouble-code list and the smart-calibration dialog against
# ecusim's OBD-II adapter) and of Reflasher lies inside the screen's free area at 100, 125, 150 and 200 %
# (QT_SCALE_FACTOR), in English and in Chinese, and takes the README's pictures at 150 %
# (docs/k42-150-english.png, docs/k42-150-chinese.png: the whole screen, the taskbar's strip drawn dark).
# A virtual display has no desktop: the taskbar is given as the desktop's work area (_NET_WORKAREA on the
# root window), which is where Qt takes a screen's free area from.
# Usage: scripts/screenshot_scales.sh [BUILD_DIR]   (default: build). Exits non-zero if a window does not fit.
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"
failures=0
# The main window's size at 100 %, by language: where a larger scale makes it scroll, the smart-calibration
# button is found from the bottom of its scrolled page, above the horizontal scroll bar where there is one.
natural=$(mktemp -d)
works+=("$natural")

check() {  # LANGUAGE_FILE SCALE CALIBRATION_TAB_X
    local language=$1 scale=$2 tab=$3
    new_work
    printf '%s\r\n3.1' "$language" > "$work/language.ini"
    start_ecusim --obd --link "$work/obd.pty" --stored P0133,P0301 --rpm 800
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
        # X Y in the window at 100 %, moved to the scale the window is drawn at.
        click() {
            xdotool mousemove --window "$main" $(awk -v x=$1 -v y=$2 -v s=$QT_SCALE_FACTOR "BEGIN{printf \"%d %d\", x * s, y * s}") click ${3:-1}
        }
        # KEYS to the topmost window: without a window manager a dialog does not take the keyboard by itself.
        key() {
            xdotool windowfocus --sync "$(xdotool search --onlyvisible --pid $k42 | tail -n 1)" key $1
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
        key Escape; sleep 1
        # Advanced > OBD trouble codes..., the menu'"'"'s last item.
        xdotool windowfocus --sync "$main" key alt+a Up Return; sleep 10
        fits $k42 "K42 with the trouble codes" || status=1
        key Escape; sleep 3
        # Smart calibration from the calibration page, scrolled to its bottom where the window scrolls.
        eval "$(xdotool getwindowgeometry --shell "$main")"
        [ "$QT_SCALE_FACTOR" = 1 ] && echo "$WIDTH $HEIGHT" > "$4"
        click $3 53; sleep 1
        click 640 200 "--repeat 20 5"; sleep 1
        click 170 $(awk -v w=$WIDTH -v h=$HEIGHT -v s=$QT_SCALE_FACTOR "{printf \"%d\", h / s - (\$2 - 363) - (w / s < \$1 ? 15 : 0)}" "$4"); sleep 1
        key alt+y; sleep 10
        key Return; sleep 2
        key Escape; sleep 3
        fits $k42 "K42 with smart calibration" || status=1
        kill $k42; wait $k42 2>/dev/null
        "$0/bin/Reflasher" "$2" & reflasher=$!
        sleep 5
        fits $reflasher Reflasher || status=1
        kill $reflasher; wait $reflasher 2>/dev/null
        exit $status' "$build" "$shot" "$work/ecu.pty" "$tab" "$natural/${language%.lng}") || failures=$((failures + 1))
    stop_ecusim
}

for language in English.lng:424 Chinese.lng:276; do
    for scale in 1 1.25 1.5 2; do
        echo "${language%:*} at ${scale}:"
        check "${language%:*}" "$scale" "${language#*:}"
    done
done
echo "wrote docs/k42-150-english.png, docs/k42-150-chinese.png"
[ "$failures" -eq 0 ]
