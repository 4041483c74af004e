#!/usr/bin/env bash
# Formats the tracked C++ sources with clang-format 19 and the tree's .clang-format; with
# --check, changes nothing and lists the files that differ from it (exit 1 when any does).
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-19 || true)
if [ -z "$formatter" ]; then
  echo "format.sh: clang-format-19 is missing (scripts/setup.sh installs it)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')
if [ "${1:-}" != --check ]; then
  "$formatter" -i "${files[@]}"
  exit 0
fi
differ=()
for file in "${files[@]}"; do
  "$formatter" --dry-run --Werror "$file" >/dev/null 2>&1 || differ+=("$file")
done
if ((${#differ[@]})); then
  echo "format.sh: ${#differ[@]} files differ from .clang-format (scripts/format.sh formats them):" >&2
  printf '  %s\n' "${differ[@]}" >&2
  exit 1
fi
echo "format.sh: ${#files[@]} files follow .clang-format"
