#!/usr/bin/env bash
# Runs CTest labels of the release tree many times in a row with two busy loops loading the
# machine, and tells how many runs of each label passed. A flaky suite shows here what one quiet
# run hides.
#
#   scripts/sweep.sh RUNS LABEL...      e.g. scripts/sweep.sh 20 x11 wayland windows web
#
# Each run of a label is `ctest --preset release -L ^LABEL$`; the output of a run that failed is
# kept as build/sweep/LABEL-RUN.log. Exit code 0 when every run passed, 1 when one failed, 2 on bad
# arguments.
set -u
runs=${1:-}
shift || true
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]] || [ $# = 0 ]; then
    echo "usage: scripts/sweep.sh RUNS LABEL..." >&2
    exit 2
fi
cd "$(dirname "$0")/.." || exit 2
mkdir -p build/sweep

loads=()
stop_loads() {
    [ ${#loads[@]} -gt 0 ] && kill "${loads[@]}" 2>/dev/null
    wait 2>/dev/null
}
trap stop_loads EXIT
for _ in 1 2; do
    (while :; do :; done) &
    loads+=($!)
done

status=0
for label in "$@"; do
    passed=0
    failures=()
    for run in $(seq 1 "$runs"); do
        log=build/sweep/$label-$run.log
        started=$SECONDS
        if ctest --preset release -L "^$label\$" --output-on-failure >"$log" 2>&1; then
            passed=$((passed + 1))
            rm -f "$log"
            echo "$label run $run: passed in $((SECONDS - started)) s"
        else
            status=1
            failed=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*$/\1/p' "$log" | tr '\n' ' ')
            failures+=("$run: $failed")
            echo "$label run $run: FAILED in $((SECONDS - started)) s: $failed(log: $log)"
        fi
    done
    echo "== $label: $passed of $runs runs passed${failures[*]:+; failed runs: ${failures[*]}}"
done
exit $status
