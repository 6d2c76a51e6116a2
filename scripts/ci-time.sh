#!/usr/bin/env bash
# Times the test command as CI runs it: HEAD cloned into a new temporary folder, an empty
# compiler cache, CI=true, optionally pinned to some cores. Prints the time of each step of
# scripts/test.sh (build, tests, fuzz pass ...), the test time of each label (the sum of its
# tests' times) and the slowest tests.
#   bash scripts/ci-time.sh [CORES] [-- ENV=VALUE ...]
# CORES is a taskset core list ("0,1", "0-5"; default: every core). Variables after "--" go to
# the test command (QUORVANE_SKIP_FUZZ=1, QUORVANE_SKIP_HEAVY=1 ...). The clone and its cache
# are removed afterwards unless QUORVANE_CI_TIME_KEEP=1; the whole log stays in
# ${TMPDIR:-/tmp}/quorvane-ci-time-<date>.log.
set -euo pipefail
source_tree=$(cd "$(dirname "$0")/.." && pwd -P)

cores=""
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  cores=$1
  shift
fi
[ "${1:-}" = "--" ] && shift
settings=("$@")

root=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-ci-time-XXXXXX")
log="${TMPDIR:-/tmp}/quorvane-ci-time-$(date +%Y%m%d-%H%M%S).log"
cleanup() {
  if [ "${QUORVANE_CI_TIME_KEEP:-0}" != "1" ]; then rm -rf "$root"; fi
}
trap cleanup EXIT

git clone -q "$source_tree" "$root/src"
mkdir -p "$root/ccache"
pin=()
if [ -n "$cores" ]; then pin=(taskset -c "$cores"); fi

echo "ci-time: HEAD $(git -C "$root/src" rev-parse --short HEAD) in $root/src," \
  "cores: ${cores:-all} ($("${pin[@]}" nproc)), log: $log"
start=$(date +%s)
set +e
(cd "$root/src" && env CI=true CCACHE_DIR="$root/ccache" "${settings[@]}" \
  "${pin[@]}" bash scripts/test.sh) >"$log" 2>&1
rc=$?
set -e
total=$(($(date +%s) - start))

echo "ci-time: rc $rc, total $((total / 60)) min $((total % 60)) s"
grep -E "^time: " "$log" | sed 's/^time: /  step /'
grep -E "^fuzz: (build|pass) " "$log" | sed 's/^/  /' || true

# Each label's test time from CTest's log of the run and its list of tests.
build="$root/src/build"
if [ -f "$build/Testing/Temporary/LastTest.log" ]; then
  # (Listing the tests writes a new LastTest.log: the run's is read from a copy.)
  cp "$build/Testing/Temporary/LastTest.log" "$root/LastTest.log"
  ctest --test-dir "$build" --show-only=json-v1 >"$root/tests.json" 2>/dev/null || true
  python3 - "$root/LastTest.log" "$root/tests.json" <<'PY'
import json, re, sys
from collections import defaultdict
times = {}
name = None
for line in open(sys.argv[1], errors="replace"):
    m = re.match(r"^\d+/\d+ Test: (.*)$", line.rstrip("\n"))
    if m:
        name = m.group(1)
        continue
    m = re.match(r'^"?Test time"?\s*=\s*([0-9.]+) sec', line.strip())
    if m and name is not None:
        times[name] = float(m.group(1))
        name = None
labels = {}
try:
    for test in json.load(open(sys.argv[2])).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "LABELS":
                labels[test["name"]] = prop.get("value", [])
except (OSError, ValueError):
    pass
per_label = defaultdict(lambda: [0, 0.0])
for test, seconds in times.items():
    for label in labels.get(test) or ["(none)"]:
        per_label[label][0] += 1
        per_label[label][1] += seconds
print(f"  tests: {len(times)}, test time {sum(times.values()):.0f} s")
for label, (count, seconds) in sorted(per_label.items()):
    print(f"  label {label}: {count} tests, {seconds:.0f} s of test time")
print("  slowest tests:")
for test, seconds in sorted(times.items(), key=lambda item: -item[1])[:10]:
    print(f"    {seconds:7.1f} s  {test}")
PY
fi
exit $rc
