#!/usr/bin/env bash
# Makes the program's statement trace again (bench/sql_suite/hotel_trace.tsv, which the hotel
# screens of bench/sql_suite replay; the kept one is made with --hotel DIR --ten-year-day): the
# program's day runs with QUORVANE_QUERY_TRACE set, so that every statement it runs is written
# (text, parameter values and types, live or not, rows, time; passwords and card data masked).
# At most QUORVANE_TRACE_CAP runs (20 by default) of one statement text are kept, in the order
# the program ran them, so the kept file stays small.
#   scripts/make-hotel-trace.sh [--hotel DIR] [--ten-year-day] [TRACE]
# --hotel DIR also makes the ten-year hotel there (tenyear_hotel --out DIR, unless DIR already
# holds one) and replays the new trace over it beside SQLite (sql_suite_bench --only "hotel
# screens"). --ten-year-day takes the trace from the timed day over that hotel (tenyear_day, on
# a copy of it) instead of the end-to-end day on its small fixture; the hotel is then made as of
# today. The build folder is build/ (QUORVANE_BUILD_DIR to change it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUORVANE_BUILD_DIR:-$root/build}
cap=${QUORVANE_TRACE_CAP:-20}
hotel=""
ten_year_day=0
out="$root/bench/sql_suite/hotel_trace.tsv"
while [ $# -gt 0 ]; do
  case "$1" in
    --hotel) hotel=$2; shift 2 ;;
    --ten-year-day) ten_year_day=1; shift ;;
    *) out=$1; shift ;;
  esac
done
source "$root/scripts/build-env.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCH=ON
fi
if [ "$ten_year_day" = 1 ] && [ -z "$hotel" ]; then
  echo "make-hotel-trace: --ten-year-day needs --hotel DIR" >&2
  exit 2
fi
# Makes the ten-year hotel in $hotel (as of Today, DD/MM/YYYY) unless one is there.
make_hotel() {
  if [ ! -f "$hotel/Quorvane/Database/Quorvane.skn" ]; then
    cmake --build "$build" -j 2 --target tenyear_hotel
    "$build/bench/tenyear/tenyear_hotel" --out "$hotel" --today "$1"
  fi
}

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
if [ "$ten_year_day" = 1 ]; then
  # The timed day over the ten-year hotel, offscreen (it works on a copy of the hotel).
  make_hotel "$(date +%d/%m/%Y)"
  cmake --build "$build" -j 2 --target tenyear_day
  QUORVANE_QUERY_TRACE="$raw" QT_QPA_PLATFORM=offscreen \
    "$build/bench/tenyear_day/tenyear_day" --database "$hotel" --no-demo
else
  cmake --build "$build" -j 2 --target test_e2e_journey
  # The day as CTest runs it (its date pinned, in a real X window).
  QUORVANE_QUERY_TRACE="$raw" QT_QPA_PLATFORM=xcb FAKETIME_DONT_FAKE_MONOTONIC=1 \
    xvfb-run -a -s "-screen 0 1920x1080x24" faketime "2026-06-01 09:00:00" \
    "$build/tests/e2e/test_e2e_journey" --gtest_filter=TFrontDeskDay.ADayAtTheFrontDesk
fi

# The first header kept; at most $cap runs of each text (the fifth field).
awk -F'\t' -v cap="$cap" '
  /^#/ { if (!header++) print; next }
  { if (++runs[$5] <= cap) print }' "$raw" >"$out"
echo "trace: $out, $(grep -vc '^#' "$out") runs of $(grep -v '^#' "$out" | cut -f5 | sort -u | wc -l) texts"

if [ -n "$hotel" ]; then
  # The hotel as of the day the end-to-end day is pinned at, so the trace's dates fall in it.
  make_hotel 01/06/2026
  cmake --build "$build" -j 2 --target sql_suite_bench
  "$build/bench/sql_suite/sql_suite_bench" --only "hotel screens" --sizes 1 \
    --hotel-db "$hotel" --hotel-trace "$out"
fi
