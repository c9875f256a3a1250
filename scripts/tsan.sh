#!/usr/bin/env bash
# Builds the test programs of the threaded parts with ThreadSanitizer into build-tsan and runs them; a data race
# fails the run. By default the unit tier: the ECU session with the port search on a thread of its own (link),
# the OBD link thread and the serial lines (platform) and the updater's worker with its simulated bootloader
# (updater), for which only those programs and what they link are built; and the Reflasher dialog's cases of
# the window tier, whose program (updater_tests) that build has.
# K42_TSAN_TIERS="unit search" adds the main window's cases (its ECU search on a QThread); "unit window" adds
# the whole window tier: also the OBD session. Either builds the window as well, several minutes more without
# a cache.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build-tsan
tiers=${K42_TSAN_TIERS:-unit}
targets="link_tests platform_tests updater_tests fwgenc"
case " $tiers " in *" window "* | *" search "*) targets="$targets app_tests" ;; esac
# Less optimisation and line tables only: a report needs no more, and the build is the step's main cost.
K42_TARGETS="$targets" bash scripts/build.sh "$dir" -DK42_TSAN=ON -DK42_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
# Qt and glib are not built with ThreadSanitizer; scripts/tsan.supp names what is reported for that alone.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
cores=$(nproc)
status=0
labelled=$(echo " $tiers " | sed 's/ search / /g')
[ -z "${labelled// /}" ] || bash scripts/run_tiers.sh "$dir" "$labelled" $((cores * 4)) "$cores" || status=1
picked='^updater\.'
case " $tiers " in *" search "*) picked="$picked|^MainWindow" ;; esac
case " $tiers " in *" window "*) ;; *)
    (cd "$dir" && ctest --output-on-failure --timeout 300 -j$((cores * 4)) -L '^window$' -R "$picked") || status=1
    ;;
esac
exit $status
