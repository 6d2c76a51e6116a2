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
# (A file deleted but not yet committed is still listed by git.)
present=()
for f in "${files[@]}"; do
  if [ -f "$f" ]; then present+=("$f"); fi
done

# Starting clang-format takes longer than checking a file, so one process checks a batch of
# files, a batch per core at a time; only a batch that fails is checked again a file at a time,
# to name the files that differ.
bad=()
mapfile -t bad < <(printf '%s\0' "${present[@]}" | xargs -0 -r -n 100 -P "$(nproc)" sh -c '
  clang-format --dry-run --Werror "$@" >/dev/null 2>&1 && exit 0
  for f in "$@"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
  done' sh | sort)

if [ ${#bad[@]} -gt 0 ]; then
  echo "format: ${#bad[@]} file(s) differ from clang-format's layout:"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "format: ${#present[@]} files checked, all formatted"
