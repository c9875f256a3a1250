#!/usr/bin/env bash
# Takes the pictures of the "Fit from drives" view on a 1366 x 768 virtual display, in English and in Chinese.
# First two drives are recorded with k42ctl over one lap of the simulated vehicle's sweep (about 8 minutes,
# both at once): one on petrol, one on gas, the vehicle's own gas needs off the ECU's MAP by +20 % in one
# region and -20 % in another. Then K42, connected to the simulated ECU, opens the view from the Advanced
# menu with both recordings: the mismatch heat map and the petrol-against-gas scatter, into the manual's
# pictures (docs/manual/images/en|zh/drives-map.png, drives-scatter.png); the English heat map is also the
# README's docs/drives-view.png.
# Usage: scripts/screenshot_drives.sh [BUILD_DIR]   (default: build)
programs="K42 ecusim k42ctl" source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"

vehicle=(--sweep --gas-region 1000-2000:2500-4500:20 --gas-region 3000-4000:6000-10000:-20)
lap=460  # seconds: a lap of 7 minutes and the first steps of the next

drives=$(mktemp -d)
works+=("$drives")
record() {
    local fuel=$1
    mkfifo "$drives/$fuel.in"
    "$build/bin/ecusim" --link "$drives/$fuel.pty" "${vehicle[@]}" >/dev/null <"$drives/$fuel.in" &
    started+=("$!")
    exec {input}>"$drives/$fuel.in"
    for _ in $(seq 50); do [ -e "$drives/$fuel.pty" ] && break; sleep 0.1; done
    [ "$fuel" = petrol ] || echo fuel >&$input
    "$build/bin/k42ctl" --workdir "$drives" --port "$drives/$fuel.pty" --timeout $lap \
        live --record "$drives/$fuel.csv" >/dev/null &
    started+=("$!")
}
record petrol
record gas
wait "${started[1]}" "${started[3]}"

shoot() {
    local images=$root/docs/manual/images/$1 file=$2
    new_work
    printf '%s\r\n3.1' "$file" > "$work/language.ini"
    start_ecusim "${vehicle[@]}"
    (cd "$work" && DBUS_SESSION_BUS_ADDRESS=disabled: xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        '$build/bin/K42' & k42=\$!
        sleep 10
        main=\$(xdotool search --onlyvisible --pid \$k42 | head -n 1)
        xdotool windowmove \$main 0 0
        xdotool windowfocus \$main key alt+a
        sleep 1; xdotool key d
        sleep 3
        view=\$(xdotool search --onlyvisible --pid \$k42 | grep -v \"^\$main\\\$\" | head -n 1)
        xdotool windowmove \$view 200 40
        for fuel in petrol gas; do
            xdotool windowfocus \$view key alt+a
            sleep 2
            xdotool type --delay 20 \"$drives/\$fuel.csv\"
            xdotool key Return
            sleep 4
        done
        import -window root '$images/drives-map.png'
        xdotool windowfocus \$view key alt+g
        sleep 2
        import -window root '$images/drives-scatter.png'
        kill \$k42")
    stop_ecusim
}

shoot en English.lng
shoot zh Chinese.lng
cp "$root/docs/manual/images/en/drives-map.png" "$root/docs/drives-view.png"
echo "wrote docs/manual/images/{en,zh}/drives-map.png and drives-scatter.png, docs/drives-view.png"
