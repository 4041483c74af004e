#!/bin/sh
# Builds the benchmarks in Release and runs them. Extra arguments go to bench_download
# (--scale F for a quick trial, --workers N, --rounds N, --work DIR).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="${QUORVANE_BENCH_BUILD:-$root/build-bench}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j4 --target bench_download
work="$build/bench-work"
mkdir -p "$work"
trap 'rm -rf "$work/ours" "$work/curl" "$work/aria2"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
"$build/bench/bench_download" --work "$work" "$@"
