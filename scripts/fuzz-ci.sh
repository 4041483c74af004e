#!/usr/bin/env bash
# Builds the fuzz targets (clang 19, libFuzzer with ASan and UBSan) into build-fuzz/ and replays
# each target's committed corpus plus a fixed number of new inputs from a fixed seed, one CTest
# entry per target, JOBS (default 8) at a time. A finding fails the run and prints the input.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-8}
cmake -S . -B build-fuzz -DQUORVANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
cd build-fuzz
ctest --output-on-failure -j"$jobs" --timeout 600
