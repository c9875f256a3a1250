#!/usr/bin/env bash
# Takes the pictures of the trouble-code window's tabs, in English and in Chinese: K42 on a virtual display
# (1366 x 768) against ecusim with its OBD-II adapter and simulated vehicle (ecusim --obd), the trouble codes
# alone: the code list (codes-list.png; screenshot_smart.sh takes trouble-codes.png), readiness
# (codes-readiness.png), the freeze frame (codes-freeze.png), the VIN with the permanent codes
# (codes-vehicle.png), the check tab after one "Check the car" (codes-check.png), that check compared with
# one after the codes were cleared and the monitors ran (codes-compare.png), and the first page of the job
# report k42ctl writes of the two, rendered with pdftoppm (report-page1.png). About two minutes per language.
# Usage: scripts/screenshot_checks.sh [BUILD_DIR]   (default: build); the pictures go to docs/manual/images/LANG.
source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"

# LANGUAGE file, where its calibration tab is in the main window, and the folder name of its pictures.
shoot() {
    local file=$1 tab=$2 lang=$3
    local images=$root/docs/manual/images/$lang
    mkdir -p "$images"
    new_work
    printf '%s\r\n3.1' "$file" > "$work/language.ini"
    mkfifo "$work/commands"
    ecusim_input=$work/commands start_ecusim --dump "$work/dump.json" --obd --link "$work/obd.pty" \
        --stored P0171 --permanent P0420 --coolant 85 --rpm 800 --time 2600 --monitors-incomplete
    (cd "$work" && DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        snap() { import -window root '$images/'\$1'.png'; }
        click() { xdotool mousemove --window \$window \$1 \$2 click 1; }
        # KEYS to K42's topmost window: without a window manager a dialog does not take the keyboard by itself.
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
        sleep 14
        snap codes-list
        for name in codes-readiness codes-freeze codes-vehicle codes-check; do
            key ctrl+Tab
            sleep 1
            [ \$name = codes-check ] || snap \$name
        done
        key Tab     # the check button
        key space   # Check the car
        sleep 10
        snap codes-check
        key Escape
        sleep 2
        # The job done: the code cleared, the car run until its monitors completed again, a check after the
        # job taken by k42ctl in the same folder, and the two compared on the check tab, which offers the
        # last two checks (codes-compare.png).
        '$build/bin/k42ctl' obd --obd-port '$work/obd.pty' clear >/dev/null 2>&1
        sleep 70
        '$build/bin/k42ctl' obd --obd-port '$work/obd.pty' check >/dev/null 2>&1
        click 470 363   # trouble codes
        sleep 14
        for _ in 1 2 3 4; do key ctrl+Tab; sleep 1; done
        xdotool mousemove 920 280 click 1   # Compare, at the right of the After line in both languages
        sleep 1
        snap codes-compare
        key Escape
        sleep 2
        echo quit >&3
        kill \$k42")
    # The car in the library, so that the report tells its data.
    (cd "$work" && "$build/bin/k42ctl" library add ConfigData/Checks/check-*.r8d --make Škoda --model Octavia \
        --engine CHPA --engine-size "1.4 TSI" --cylinders 4 --injector Valtek --reducer Tomasetto \
        --nozzle "1.9 mm" --odometer 123456 --customer "Novák 2026/118" --vin VK42SMLTD00004242 >/dev/null)
    (cd "$work" && QT_QPA_PLATFORM=offscreen "$build/bin/k42ctl" report --out "$work/report.pdf" &&
        pdftoppm -png -r 60 -f 1 -l 1 -singlefile "$work/report.pdf" "$images/report-page1")
    stop_ecusim
}

shoot English.lng 424 en
shoot Chinese.lng 276 zh
echo "wrote docs/manual/images/{en,zh}/{codes-list,codes-readiness,codes-freeze,codes-vehicle,codes-check,codes-compare,report-page1}.png"
