#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the tree is not as clang-format (.clang-format,
# clang-format 14 of Debian 12) would write it. Fix with: clang-format -i <file>.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find app bench engine fuzz platform tests -name '*.cpp' -o -name '*.h' 2>/dev/null)
fi

# One clang-format per core, each over a batch of files; a file that differs is named.
bad=()
mapfile -t bad < <(printf '%s\0' "${files[@]}" | xargs -0 -r -n 40 -P "$(nproc)" sh -c '
  for f in "$@"; do
    [ -f "$f" ] || continue
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
  done' sh | sort)

if [ ${#bad[@]} -gt 0 ]; then
  echo "format: ${#bad[@]} file(s) differ from clang-format's layout:"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "format: ${#files[@]} files checked, all formatted"
