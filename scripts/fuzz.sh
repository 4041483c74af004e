#!/usr/bin/env bash
# Runs one fuzz target for longer: scripts/fuzz.sh TARGET SECONDS [libFuzzer options], or every
# target with TARGET "all" (JOBS, default 8, at a time). Each run starts from the committed
# corpus and keeps what it finds in a fresh folder outside the tree; merging new inputs into
# tests/fuzz/corpus/TARGET is a manual step (build-fuzz/tests/fuzz/fuzz_TARGET -merge=1
# tests/fuzz/corpus/TARGET FOLDER/corpus). Ends with one line per target: executions, coverage
# (cov/ft), corpus size and findings.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS [libFuzzer options]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
jobs=${JOBS:-8}
bins=build-fuzz/tests/fuzz

if [ ! -f build-fuzz/CMakeCache.txt ]; then
  cmake -S . -B build-fuzz -DQUORVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi

if [ "$target" = all ]; then
  cmake --build build-fuzz -j"$jobs"
  logs=$(mktemp -d "${FUZZ_OUT:-/tmp}/quorvane-fuzz-all-XXXXXX")
  targets=$(cd "$bins" && ls *.options | sed 's/^fuzz_//; s/\.options$//')
  printf '%s\n' $targets |
    xargs -P "$jobs" -I{} bash -c 'scripts/fuzz.sh "$@" >"$0/$1.log" 2>&1 || true' "$logs" {} "$seconds" "$@"
  for t in $targets; do tail -1 "$logs/$t.log"; done | tee "$logs/summary.txt"
  ! grep -qv 'findings 0 ' "$logs/summary.txt"
  exit
fi

cmake --build build-fuzz -j"$jobs" --target "fuzz_$target"
out=$(mktemp -d "${FUZZ_OUT:-/tmp}/quorvane-fuzz-$target-XXXXXX")
mkdir "$out/corpus" "$out/findings"
read -r -a options <"$bins/fuzz_$target.options"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
symbolizer=$(command -v llvm-symbolizer-19 || true)
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}
status=0
"$bins/fuzz_$target" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$out/findings/" "$@" \
  "$out/corpus" "tests/fuzz/corpus/$target" 2>&1 | tee "$out/log.txt" || status=$?

executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log.txt" | tail -1)
coverage=$(sed -nE 's/^#[0-9]+.*cov: ([0-9]+) ft: ([0-9]+).*/cov \1, ft \2/p' "$out/log.txt" | tail -1)
kept=$(find "tests/fuzz/corpus/$target" -type f | wc -l)
found=$(find "$out/corpus" -type f | wc -l)
findings=$(find "$out/findings" -type f | wc -l)
line="fuzz_$target: ${seconds} s, ${executions:-0} executions, ${coverage:-cov ?, ft ?}, corpus $kept + $found new inputs, findings $findings ($out)"
echo "$line" | tee "$out/summary.txt"
exit "$status"
