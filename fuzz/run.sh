#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds (default 10), each from its seed corpus in
# fuzz/corpus/<target> (with tests/sql/*.sql for fuzz_sql), copied to a scratch folder, so the
# seeds stay as they are. Builds the targets first with clang, into build-fuzz (or
# $QUORVANE_FUZZ_BUILD) with $QUORVANE_FUZZ_JOBS jobs (default: every core), then runs as many
# targets side by side as it has jobs, each a process on its own.
#   bash fuzz/run.sh [SECONDS] [TARGET...]
# A crash, a sanitizer report, a leak, a timeout (10 s for one input) or more than 2 GB of
# memory stops the target and fails the script; the input is left as crash-*, leak-*,
# timeout-* or oom-* in the scratch folder whose path the script prints.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-10}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_sql fuzz_filter fuzz_open_database fuzz_blob_stream fuzz_ppm)
fi
build=${QUORVANE_FUZZ_BUILD:-build-fuzz}
# A fixed seed (QUORVANE_FUZZ_SEED) makes a pass repeat the same inputs, as the test command's
# short pass does, so that it fails only on a fault, never on a lucky find of another run.
seed_args=()
if [ -n "${QUORVANE_FUZZ_SEED:-}" ]; then seed_args=(-seed="$QUORVANE_FUZZ_SEED"); fi

build_start=$(date +%s)
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_BUILD_FUZZ=ON -DQUORVANE_BUILD_GUI=OFF -DQUORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${QUORVANE_FUZZ_JOBS:-$(nproc)}" --target "${targets[@]}"
pass_start=$(date +%s)
echo "fuzz: build $((pass_start - build_start)) s"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-fuzz-run-XXXXXX")
# (The targets run from the scratch folder: the build folder, relative or not, by its full path.)
build=$(cd "$build" && pwd -P)
# Runs one target into $scratch/<target>.log; its exit status goes to $scratch/<target>.status.
run_target() {
  local target=$1 status=0
  local corpus="$scratch/$target"
  mkdir -p "$corpus"
  cp -r "fuzz/corpus/$target/." "$corpus/"
  # The SQL script tests are seeds of the SQL target too.
  if [ "$target" = fuzz_sql ]; then cp tests/sql/*.sql "$corpus/"; fi
  (cd "$scratch" && "$build/fuzz/$target" -max_total_time="$seconds" "${seed_args[@]}" \
    -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    "$corpus" >"$scratch/$target.log" 2>&1) || status=$?
  echo "$status" >"$scratch/$target.status"
}
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "${QUORVANE_FUZZ_JOBS:-$(nproc)}" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  echo "== $target: $seconds s"
  if [ "$(cat "$scratch/$target.status" 2>/dev/null)" != 0 ]; then
    failed+=("$target")
    tail -n 40 "$scratch/$target.log"
  else
    grep -E "^(stat::number_of_executed_units|Done)" "$scratch/$target.log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs and logs in $scratch)"
  exit 1
fi
rm -rf "$scratch"
echo "fuzz: pass $(($(date +%s) - pass_start)) s"
echo "fuzz: every target ran clean"
