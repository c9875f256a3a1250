#!/usr/bin/env bash
# Takes the user manual's pictures from the real K42 against ecusim, on a 1366 x 768 virtual display, in both
# languages: the main window on each of its four pages and the password dialog of a locked ECU, into
# docs/manual/images/en/ and docs/manual/images/zh/; Reflasher's picture is docs/reflasher.png
# (scripts/screenshot_reflasher.sh). Run it again whenever the window changes.
# Usage: scripts/screenshot_manual.sh [BUILD_DIR]   (default: build)
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"

# LANGUAGE_FILE FOLDER PAGES [ECUSIM OPTIONS...]: PAGES "all" shoots the four pages, "password" the dialog.
shoot() {
    local language=$1 images=$root/docs/manual/images/$2 pages=$3
    shift 3
    mkdir -p "$images"
    new_work
    printf '%s\r\n3.1' "$language" > "$work/language.ini"
    start_ecusim "$@"
    (cd "$work" && XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" DBUS_SESSION_BUS_ADDRESS=disabled: \
        xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        '$build/bin/K42' & k42=\$!
        # The rectangle around K42's visible windows, so the picture holds the main window with its dialogs.
        frame() { xdotool search --onlyvisible --pid \$k42 | while read w; do xdotool getwindowgeometry --shell \$w; done |
            awk -F= '/^X/{x=\$2} /^Y/{y=\$2} /WIDTH/{w=\$2} /HEIGHT/{h=\$2; if (n++ == 0 || x < x0) x0 = x;
                     if (n == 1 || y < y0) y0 = y; if (x + w > x1) x1 = x + w; if (y + h > y1) y1 = y + h}
                     END{printf \"%dx%d+%d+%d\", x1 - x0, y1 - y0, x0, y0}'; }
        sleep 10
        if [ '$pages' = password ]; then
            import -window root -crop \"\$(frame)\" '$images/password.png'
        else
            window=\$(xdotool search --onlyvisible --pid \$k42 | head -n 1)
            import -window root -crop \"\$(frame)\" '$images/parameters.png'
            for page in map temperature calibration; do
                xdotool windowfocus \$window key ctrl+Tab
                sleep 2
                import -window root -crop \"\$(frame)\" '$images/'\$page'.png'
            done
        fi
        kill \$k42")
    stop_ecusim
}
shoot English.lng en all
shoot Chinese.lng zh all
shoot English.lng en password --password 4711
shoot Chinese.lng zh password --password 4711
cp docs/reflasher.png docs/manual/images/reflasher.png
echo "wrote docs/manual/images/{en,zh}/{parameters,map,temperature,calibration,password}.png"
