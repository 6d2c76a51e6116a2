#!/usr/bin/env bash
# Installs the dependencies, checks the layers' includes, configures, builds and runs every test
# with CTest.
#   QUORVANE_SANITIZE=1   build with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
#   QUORVANE_SKIP_HEAVY=1 leave out the tests labelled "heavy"
#   QUORVANE_SKIP_FUZZ=1  leave out the short pass of the fuzz targets (fuzz/run.sh)
# Under CI (CI=true) warnings are errors and the sources must be as clang-format writes them.
# Each step's time is printed at the end ("time: ..."; scripts/ci-time.sh reads these lines).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh

times=()
step_start=$(date +%s)
# Ends the step that is running: its name and seconds go to the times printed at the end.
step_done() {
  local now
  now=$(date +%s)
  times+=("$1 $((now - step_start)) s")
  step_start=$now
}
print_times() {
  local line
  for line in "${times[@]}"; do echo "time: $line"; done
}
trap print_times EXIT

bash scripts/install-deps.sh
step_done install

# An include that goes against the layer order (layers.txt) fails before anything is built.
python3 scripts/check-layers.py
# A statement written in a window file instead of the hotel core fails here too.
python3 scripts/check-statements.py
if [ "${CI:-}" = "true" ]; then
  bash scripts/check-format.sh
fi
step_done checks

jobs=$(nproc)
build=build
extra=(-DQUORVANE_WERROR=OFF)
if [ "${CI:-}" = "true" ]; then
  extra=(-DQUORVANE_WERROR=ON)
fi
if [ "${QUORVANE_SANITIZE:-0}" = "1" ]; then
  build=build-asan
  extra+=(-DQUORVANE_SANITIZE=ON)
  export LSAN_OPTIONS="suppressions=$(pwd)/tests/support/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${extra[@]}"
step_done configure
cmake --build "$build" -j "$jobs"
step_done build

ctest_args=(--test-dir "$build" -j "$jobs" --output-on-failure --timeout 600)
if [ "${QUORVANE_SKIP_HEAVY:-0}" = "1" ]; then
  ctest_args+=(-LE heavy)
fi
ctest "${ctest_args[@]}"
step_done tests

# Every fuzz target for a few seconds from its seeds (a clang build of its own in build-fuzz/).
if [ "${QUORVANE_SKIP_FUZZ:-0}" != "1" ]; then
  QUORVANE_FUZZ_SEED=1 QUORVANE_FUZZ_JOBS=$jobs bash fuzz/run.sh 6
  step_done fuzz
fi
