#!/usr/bin/env bash
# Runs one fuzz target over its committed corpus plus new inputs: run_target.sh BINARY CORPUS
# [libFuzzer options]. New inputs go to a fresh folder that is removed afterwards, so the tree's
# corpus never changes and every run starts from the same inputs.
set -euo pipefail
binary=$1 corpus=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-fuzz-ci-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/new"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
symbolizer=$(command -v llvm-symbolizer-19 || true)
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}
"$binary" -artifact_prefix="$work/" "$@" "$work/new" "$corpus" || status=$?
if [ "${status:-0}" -ne 0 ]; then
  for artifact in "$work"/crash-* "$work"/timeout-* "$work"/leak-* "$work"/oom-* "$work"/slow-unit-*; do
    [ -e "$artifact" ] || continue
    echo "finding: $(basename "$artifact") ($(stat -c %s "$artifact") bytes), base64:"
    base64 -w0 "$artifact"
    echo
  done
  exit "$status"
fi
