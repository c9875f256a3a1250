#!/usr/bin/env bash
# Runs the tests of a build folder tier by tier (ctest labels) and ends with one summary; exits non-zero when
# any test failed or a tier could not run.
# Usage: scripts/run_tiers.sh BUILD_DIR "TIERS" WAITING_JOBS END_TO_END_JOBS
#   TIERS: any of unit, window, end-to-end; the end-to-end tier takes END_TO_END_JOBS, the others WAITING_JOBS.
set -uo pipefail
dir=$1
tiers=$2
waiting_jobs=$3
end_to_end_jobs=$4
cd "$dir" || exit 1
summary=()
failed=()
status=0
for tier in $tiers; do
    jobs=$waiting_jobs
    [ "$tier" = end-to-end ] && jobs=$end_to_end_jobs
    started=$(date +%s)
    rm -f Testing/Temporary/LastTestsFailed.log
    ctest --output-on-failure --timeout 300 -j"$jobs" -L "^${tier}\$"
    result=$?
    seconds=$(($(date +%s) - started))
    if [ $result -ne 0 ]; then
        status=1
        summary+=("$tier: FAILED in ${seconds} s at -j$jobs")
        # ctest keeps the failed cases of its last run only, so they are taken before the next tier runs.
        if [ -f Testing/Temporary/LastTestsFailed.log ]; then
            while IFS=: read -r _ name; do failed+=("$tier: $name"); done <Testing/Temporary/LastTestsFailed.log
        else
            failed+=("$tier: ctest ended with $result")
        fi
    else
        summary+=("$tier: passed in ${seconds} s at -j$jobs")
    fi
done
echo
echo "Test tiers of $dir:"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "Failed:"
    printf '  %s\n' "${failed[@]}"
fi
exit $status
