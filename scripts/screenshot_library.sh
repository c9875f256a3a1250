#!/usr/bin/env bash
# Takes the pictures of the library window (File > Library) on a 1366 x 768 virtual display, in English and in
# Chinese, into the manual (docs/manual/images/en|zh/library.png): a library of a few cars made with k42ctl
# from the simulated ECU's configuration, one of them with a backup tied by its VIN. With a second argument
# it also checks the window at 100, 125 and 150 % (QT_SCALE_FACTOR) in both languages, taking each into that
# folder (library-LANG-SCALE.png) to be looked at.
# Usage: scripts/screenshot_library.sh [BUILD_DIR] [SCALES_DIR]   (default: build, no scale pictures)
programs="K42 ecusim k42ctl" source "$(dirname "$0")/screenshot_setup.sh" "${1:-build}"
scales_dir=${2:-}
[ -z "$scales_dir" ] || { mkdir -p "$scales_dir"; scales_dir=$(cd "$scales_dir" && pwd); }

fill_library() {
    local ctl=("$build/bin/k42ctl" --workdir "$work")
    "${ctl[@]}" --port "$work/ecu.pty" save "$work/car.r8d" >/dev/null
    "${ctl[@]}" library add "$work/car.r8d" --make Škoda --model Octavia --engine CHPA --engine-size "1.4 TSI" \
        --cylinders 4 --injector Valtek --reducer Tomasetto --nozzle "1.9 mm" --odometer 123456 \
        --customer "Novák 2026/118" --vin VK42SMLTD00004242 --notes "Reducer replaced at 120000 km." >/dev/null
    "${ctl[@]}" library add "$work/car.r8d" --make Opel --model Astra --engine Z16XEP --cylinders 4 \
        --injector Hana --reducer "OMVL R90" --odometer 88000 --customer "2026/121" >/dev/null
    "${ctl[@]}" library add "$work/car.r8d" --make 大众 --model 捷达 --engine EA211 --cylinders 4 \
        --customer 张三 --notes "冷车怠速不稳。" >/dev/null
    "${ctl[@]}" library add "$work/car.r8d" --make Škoda --model Fabia --engine CGPA --cylinders 3 >/dev/null
    # A backup taken from the Octavia, known by its VIN.
    mkdir -p "$work/ConfigData/Backup"
    cp "$work/car.r8d" "$work/ConfigData/Backup/ecu-2026-12-18_09-12-40-fw3.1A.r8d"
    echo VK42SMLTD00004242 > "$work/ConfigData/Backup/ecu-2026-12-18_09-12-40-fw3.1A.vin"
}

shoot() {  # LANGUAGE_FILE TITLE SCALE PICTURE
    local language=$1 title=$2 scale=$3 picture=$4
    new_work
    printf '%s\r\n3.1' "$language" > "$work/language.ini"
    start_ecusim
    fill_library
    (cd "$work" && DBUS_SESSION_BUS_ADDRESS=disabled: QT_SCALE_FACTOR=$scale \
        xvfb-run -a -s "-screen 0 1366x768x24" bash -c "
        '$build/bin/K42' & k42=\$!
        sleep 10
        main=\$(xdotool search --onlyvisible --pid \$k42 | head -n 1)
        xdotool windowfocus \$main key alt+f
        sleep 1; xdotool key l
        sleep 3
        library=\$(xdotool search --onlyvisible --name '$title' | head -n 1)
        xdotool windowmove \$library 0 0
        sleep 1
        import -window \$library '$picture'
        kill \$k42")
    stop_ecusim
}

shoot English.lng "Configuration library" 1 "$root/docs/manual/images/en/library.png"
shoot Chinese.lng "配置库" 1 "$root/docs/manual/images/zh/library.png"
echo "wrote docs/manual/images/en/library.png and docs/manual/images/zh/library.png"
if [ -n "$scales_dir" ]; then
    for scale in 1 1.25 1.5; do
        shoot English.lng "Configuration library" $scale "$scales_dir/library-en-$scale.png"
        shoot Chinese.lng "配置库" $scale "$scales_dir/library-zh-$scale.png"
    done
    echo "wrote library-{en,zh}-{1,1.25,1.5}.png in $scales_dir"
fi
