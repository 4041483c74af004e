#!/usr/bin/env bash
# Runs the launcher against the sample network on loopback: installs what is missing, builds the
# launcher and the sample network, seeds the sample version's files into .local/home and opens
# the window with that data folder and the sample network's API address.
#   BUILD_DIR (default build), BUILD_TYPE (default RelWithDebInfo), SAMPLE_PORT (default 0: any)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${BUILD_DIR:-build}
local_dir="$root/.local"
home="$local_dir/home"

bash scripts/setup.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvane-launcher quorvane-sample-network

mkdir -p "$home" "$local_dir/logs"
addresses="$local_dir/sample-network.json"
rm -f "$addresses"
"$build/tests/support/sample_network/quorvane-sample-network" --port "${SAMPLE_PORT:-0}" --seed "$home" \
  >"$addresses" 2>"$local_dir/logs/sample-network.log" &
network=$!
trap 'kill "$network" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  [ -s "$addresses" ] && break
  kill -0 "$network" 2>/dev/null || break
  sleep 0.1
done
api=$(sed -n 's/.*"api":"\([^"]*\)".*/\1/p' "$addresses")
if [ -z "$api" ]; then
  echo "run: the sample network did not start:" >&2
  cat "$local_dir/logs/sample-network.log" >&2
  exit 1
fi
echo "run: sample network at $api; its log is .local/logs/sample-network.log"
echo "run: sign in with any name and a password of at least 8 characters, pick Виживання, press Грати"

# A usable api_url saved in the settings would win over QUORVANE_API. Update manifests are read
# over HTTPS only, so the update check asks the sample port and finds no update there, instead
# of the real content host.
QUORVANE_HOME="$home" QUORVANE_API="$api" QUORVANE_UPDATE_URL="https://${api#http://}/cdn/launcher/latest.json" \
  "$build/src/shell/quorvane-launcher"
