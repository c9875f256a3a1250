#!/usr/bin/env bash
# Takes the pictures of the OBD dialogs, in English and in Chinese: K42 on a virtual display the size of a
# workshop laptop's (1366 x 768) against ecusim with its OBD-II adapter and simulated vehicle (ecusim --obd).
# In order: the adapter search with its Cancel button, the trouble codes alone (trouble-codes.png) and the
# question before clearing them, the question before smart calibration (smart-question.png), the trouble-code
# list smart calibration shows first (fault-codes.png), then, driving the simulated engine as the dialog asks,
# the smart-calibration dialog during cell learning (smart.png), and once the simulator has ended, the same
# dialog with its values out of date. Takes about two minutes per language.
# Usage: scripts/screenshot_smart.sh [BUILD_DIR [SCALE OUTDIR]]   (default: build)
#   Without SCALE the manual's pictures go to docs/manual/images/LANG. With SCALE (QT_SCALE_FACTOR, e.g.
#   1.5) every picture goes to OUTDIR/LANG, to look at the dialogs at that scale.
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"
scale=${2:-}
outdir=${3:-}
[ -z "$scale" ] || [ -n "$outdir" ] || { echo "usage: $0 [BUILD_DIR [SCALE OUTDIR]]" >&2; exit 2; }

# LANGUAGE, its file, where its calibration tab is in the main window (the tabs' widths follow their texts) and
# the folder name of its pictures.
shoot() {
    local language=$1 file=$2 tab=$3 lang=$4
    local images=$root/docs/manual/images/$lang manual=1
    if [ -n "$scale" ]; then
        images=$outdir/$lang
        manual=0
    fi
    mkdir -p "$images"
    new_work
    printf '%s\r\n3.1' "$file" > "$work/language.ini"
    mkfifo "$work/commands"
    ecusim_input=$work/commands start_ecusim --dump "$work/dump.json" --obd --link "$work/obd.pty" \
        --stored P0133,P0301 --pending P0420 --gas-lean 15 --coolant 85 --rpm 800 --time 2600
    (cd "$work" && QT_SCALE_FACTOR=${scale:-1} DBUS_SESSION_BUS_ADDRESS=disabled: \
        xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        # NAME: the whole screen; outside the check of a scale only the manual's pictures are kept.
        snap() {
            case \$1 in trouble-codes|smart-question|fault-codes|smart) ;; *) [ $manual = 0 ] || return 0 ;; esac
            import -window root '$images/'\$1'.png'
        }
        # X Y in the window at scale 1, moved to the scale the window is drawn at.
        click() {
            xdotool mousemove --window \$window \$(awk -v x=\$1 -v y=\$2 -v s=${scale:-1} 'BEGIN{printf \"%d %d\", x * s, y * s}') click 1
        }
        # KEYS to K42's topmost window: without a window manager a dialog shown beside the main window does
        # not take the keyboard by itself.
        key() {
            local top=\$(xdotool search --onlyvisible --pid \$k42 | tail -n 1)
            xdotool windowfocus --sync \$top key \$1
        }
        '$build/bin/K42' & k42=\$!
        sleep 8
        window=\$(xdotool search --onlyvisible --pid \$k42 | head -n 1)
        click $tab 53   # the calibration tab
        sleep 1
        click 470 363   # trouble codes
        sleep 2
        snap search
        sleep 8
        snap trouble-codes
        key Return   # clear: the question first
        sleep 1
        snap clear-question
        key alt+n
        sleep 1
        key Escape   # the list's exit ends the link
        sleep 3
        click 170 363   # smart calibration: the question first
        sleep 1
        snap smart-question
        key alt+y
        sleep 10
        key Return   # the notice
        sleep 2
        snap fault-codes
        key Escape
        sleep 30
        echo 'drive 3000 4200' >&3
        sleep 45
        echo 'drive 800 2600' >&3
        sleep 15
        echo 'drive 2000 3200' >&3
        sleep 12
        snap smart
        echo quit >&3
        sleep 5
        snap smart-stale
        kill \$k42")
    ecusim_input=$work/commands stop_ecusim
}

shoot english English.lng 424 en
shoot chinese Chinese.lng 276 zh
if [ -n "$scale" ]; then
    echo "wrote $outdir/{en,zh}/*.png"
else
    echo "wrote docs/manual/images/{en,zh}/{trouble-codes,smart-question,fault-codes,smart}.png"
fi
