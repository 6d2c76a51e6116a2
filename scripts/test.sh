#!/usr/bin/env bash
# Installs the dependencies, checks the layers' includes, configures, builds and runs every test
# with CTest.
#   QUORVANE_SANITIZE=1   build with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/)
#   QUORVANE_SKIP_HEAVY=1 leave out the tests labelled "heavy"
#   QUORVANE_SKIP_FUZZ=1  leave out the short pass of the fuzz targets (fuzz/run.sh)
# Under CI (CI=true) warnings are errors and the sources must be as clang-format writes them.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh

bash scripts/install-deps.sh

# An include that goes against the layer order (layers.txt) fails before anything is built.
python3 scripts/check-layers.py
if [ "${CI:-}" = "true" ]; then
  bash scripts/check-format.sh
fi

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
cmake --build "$build" -j "$jobs"

ctest_args=(--test-dir "$build" -j "$jobs" --output-on-failure --timeout 600)
if [ "${QUORVANE_SKIP_HEAVY:-0}" = "1" ]; then
  ctest_args+=(-LE heavy)
fi
ctest "${ctest_args[@]}"

# Every fuzz target for a few seconds from its seeds (a clang build of its own in build-fuzz/).
if [ "${QUORVANE_SKIP_FUZZ:-0}" != "1" ]; then
  QUORVANE_FUZZ_SEED=1 QUORVANE_FUZZ_JOBS=$jobs bash fuzz/run.sh 6
fi
