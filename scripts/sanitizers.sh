#!/usr/bin/env bash
# Builds the tests under the sanitizers and runs them, each kind in a build tree of its own:
#   address  every test under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)
#   thread   the threaded modules' tests under ThreadSanitizer (build-tsan)
# Usage: scripts/sanitizers.sh [address] [thread]   (both when none is named)
# The kinds run one after another, never beside the plain build's tests: the page and server
# peer tests install their npm packages into the source tree.
set -euo pipefail
cd "$(dirname "$0")/.."
suppressions="$PWD/tests/sanitizers"
jobs=$(nproc)

build_tree() {
  local tree=$1 kind=$2
  cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE="$kind" -DQUORVANE_WERROR=ON >/dev/null
  cmake --build "$tree" -j"$jobs"
}

run_tests() {
  (cd "$1" && ctest --output-on-failure -j"$jobs" --timeout 600)
}

address() {
  build_tree build-asan address
  ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1" \
  LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1" \
    run_tests build-asan
}

thread() {
  build_tree build-tsan thread
  TSAN_OPTIONS="suppressions=$suppressions/tsan.supp:second_deadlock_stack=1" \
    run_tests build-tsan
}

kinds=("$@")
((${#kinds[@]})) || kinds=(address thread)
for kind in "${kinds[@]}"; do
  case "$kind" in
    address | thread) "$kind" ;;
    *) echo "sanitizers.sh: unknown kind '$kind' (address or thread)" >&2; exit 2 ;;
  esac
done
