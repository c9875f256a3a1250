#!/usr/bin/env bash
# Takes the screenshot docs/reflasher.png: the Reflasher dialog halfway through flashing a 32 KiB image into
# ecusim's bootloader, on a virtual X display. Needs a built tree (default build/, or the folder given) and
# the packages xvfb, xdotool, imagemagick and fonts-wqy-microhei (scripts/setup.sh installs them).
programs="fwgenc ecusim Reflasher"
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"
out=$root/docs/reflasher.png

work=$(mktemp -d)
works+=("$work")

# Gives up with a message when the condition does not hold within the given number of seconds.
wait_for() {
    local seconds=$1 what=$2
    shift 2
    local end=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || { echo "timed out waiting for $what" >&2; exit 1; }
        sleep 0.2
    done
}

mkdir -p "$work/Firmware"
head -c 32768 /dev/urandom >"$work/image.bin"
"$build/bin/fwgenc" --version "V3.2B" "$work/image.bin" "$work/Firmware/update.fwg" >/dev/null

# The ECU runs its application, so the dialog shows its version and the update goes through EnterBootFrame.
mkfifo "$work/ecusim.in"
"$build/bin/ecusim" --fw 3.1A --dump "$work/dump.json" --image-out "$work/programmed.bin" \
    <"$work/ecusim.in" >"$work/ecusim.out" 2>"$work/ecusim.log" &
started+=($!)
exec 3>"$work/ecusim.in"
has_port() { [ -s "$work/ecusim.out" ]; }
wait_for 30 "ecusim" has_port
port=$(head -n 1 "$work/ecusim.out")

Xvfb -displayfd 4 -nolisten tcp -screen 0 800x600x24 4>"$work/display" 2>"$work/xvfb.log" &
started+=($!)
has_display() { [ -s "$work/display" ]; }
wait_for 30 "Xvfb" has_display
export DISPLAY=":$(head -n 1 "$work/display")"
export QT_QPA_PLATFORM=xcb
# The virtual display has no desktop session bus; the toolkit must not try to launch one.
export DBUS_SESSION_BUS_ADDRESS=disabled:

(cd "$work" && exec "$build/bin/Reflasher" "$port" update.fwg) 2>"$work/reflasher.log" &
reflasher=$!
started+=("$reflasher")
dialog_shown() { window=$(xdotool search --onlyvisible --pid "$reflasher" 2>/dev/null | head -n 1) && [ -n "$window" ]; }
wait_for 30 "the dialog" dialog_shown

# The bootloader's count of programmed records, from a fresh dump.
programmed_records() {
    rm -f "$work/dump.json"
    echo dump >&3
    local end=$((SECONDS + 10))
    until [ -s "$work/dump.json" ] || [ "$SECONDS" -ge "$end" ]; do sleep 0.1; done
    grep -o '"recordsProgrammed":[0-9]*' "$work/dump.json" 2>/dev/null | cut -d: -f2 || true
}
# Enter is the start button once the ECU has answered; it is pressed until the download has begun.
download_started() {
    xdotool windowfocus "$window" key Return
    local records
    records=$(programmed_records)
    [ -n "$records" ] && [ "$records" -gt 0 ]
}
wait_for 60 "the download to start" download_started
halfway() {
    local records
    records=$(programmed_records)
    [ -n "$records" ] && [ "$records" -ge 1000 ]
}
wait_for 240 "the download to reach half" halfway
import -window "$window" "$out"
echo "wrote $out"

# Let the update end and answer its message box, so that everything stops in order.
ended() {
    for id in $(xdotool search --onlyvisible --pid "$reflasher" 2>/dev/null); do
        xdotool windowfocus "$id" key Return 2>/dev/null || true
    done
    ! kill -0 "$reflasher" 2>/dev/null
}
wait_for 240 "the update to end" ended
records=$(programmed_records)
cmp -s "$work/image.bin" "$work/programmed.bin" || echo "note: the programmed image differs from the source" >&2
echo "flashed $records records"
