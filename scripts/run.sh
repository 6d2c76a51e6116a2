#!/usr/bin/env bash
# Builds the program and starts it: installs what the build needs, configures build/ as
# scripts/test.sh does (Release, Ninja, the same options, so the two share their work), builds
# the target quorvane and runs build/quorvane in its working folder build/run/ (its settings.ini
# and Reports/ are there). Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-env.sh

bash scripts/install-deps.sh

werror=OFF
if [ "${CI:-}" = "true" ]; then
  werror=ON
fi
# Configured once; later runs leave it to the build, which configures again when it must.
cache=build/CMakeCache.txt
if [ ! -f build/build.ninja ] || ! grep -q "^QUORVANE_WERROR:BOOL=$werror$" "$cache" \
    || ! grep -q "^CMAKE_BUILD_TYPE:STRING=Release$" "$cache"; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_WERROR=$werror
fi
cmake --build build -j "$(nproc)" --target quorvane

mkdir -p build/run
cd build/run
exec ../quorvane "$@"
