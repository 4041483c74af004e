#!/usr/bin/env bash
# Installs what is missing, builds, runs every test, then the tests again under the sanitizers,
# then replays every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs one step and prints how long it took.
step() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "test.sh: $name took $((SECONDS - start)) s"
}

plain_tests() (
  cd build
  ctest --output-on-failure -j"$(nproc)" --timeout 600
)

step set-up bash scripts/setup.sh
step build bash scripts/build.sh -DQUORVANE_WERROR=ON
step tests plain_tests
step "AddressSanitizer and UndefinedBehaviorSanitizer" bash scripts/sanitizers.sh address
step ThreadSanitizer bash scripts/sanitizers.sh thread
step "fuzz targets" bash scripts/fuzz-ci.sh
