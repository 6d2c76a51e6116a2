#!/usr/bin/env bash
# Makes the program's statement trace again (bench/sql_suite/hotel_trace.tsv, which the hotel
# screens of bench/sql_suite replay): the program's end-to-end day at the front desk runs in a
# virtual X display with QUORVANE_QUERY_TRACE set, so that every statement it runs is written
# (text, parameter values and types, live or not, rows, time; passwords and card data masked).
# At most QUORVANE_TRACE_CAP runs (20 by default) of one statement text are kept, in the order
# the program ran them, so the kept file stays small.
#   scripts/make-hotel-trace.sh [--hotel DIR] [TRACE]
# --hotel DIR also makes the ten-year hotel there (tenyear_hotel --out DIR) and replays the new trace over it beside SQLite (sql_suite_bench --only "hotel
# screens"). The build folder is build/ (QUORVANE_BUILD_DIR to change it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVANE_BUILD_DIR:-$root/build}
cap=${QUORVANE_TRACE_CAP:-20}
hotel=""
out="$root/bench/sql_suite/hotel_trace.tsv"
while [ $# -gt 0 ]; do
  case "$1" in
    --hotel) hotel=$2; shift 2 ;;
    *) out=$1; shift ;;
  esac
done
source "$root/scripts/build-env.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCH=ON
fi
cmake --build "$build" -j 2 --target test_e2e_journey

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
# The day as CTest runs it (its date pinned, in a real X window).
QUORVANE_QUERY_TRACE="$raw" QT_QPA_PLATFORM=xcb FAKETIME_DONT_FAKE_MONOTONIC=1 \
  xvfb-run -a -s "-screen 0 1920x1080x24" faketime "2026-06-01 09:00:00" \
  "$build/tests/e2e/test_e2e_journey" --gtest_filter=TFrontDeskDay.ADayAtTheFrontDesk

# The first header kept; at most $cap runs of each text (the fifth field).
awk -F'\t' -v cap="$cap" '
  /^#/ { if (!header++) print; next }
  { if (++runs[$5] <= cap) print }' "$raw" >"$out"
echo "trace: $out, $(grep -vc '^#' "$out") runs of $(grep -v '^#' "$out" | cut -f5 | sort -u | wc -l) texts"

if [ -n "$hotel" ]; then
  cmake --build "$build" -j 2 --target tenyear_hotel sql_suite_bench
  # The hotel as of the day the end-to-end day is pinned at, so the trace's dates fall in it.
  "$build/bench/tenyear/tenyear_hotel" --out "$hotel" --today 01/06/2026
  "$build/bench/sql_suite/sql_suite_bench" --only "hotel screens" --sizes 1 \
    --hotel-db "$hotel" --hotel-trace "$out"
fi
