#!/bin/sh
# Builds the benchmarks in Release and runs them: the JSON reader's, then the download engine's.
# Extra arguments go to bench_download (--scale F for a quick trial, --rounds N, --references
# off, --work DIR); `run.sh json [--rounds N]` runs only the JSON reader's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUORVANE_BENCH_BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target bench_download bench_json
if [ "${1:-}" = json ]; then
  shift
  exec "$build/bench/bench_json" "$@"
fi
"$build/bench/bench_json"
work="$build/bench-work"
mkdir -p "$work"
trap 'rm -rf "$work"/cold-* "$work/present" "$work/conf"' EXIT
"$build/bench/bench_download" --work "$work" "$@"
