#!/usr/bin/env bash
# Runs a window test program under Xvfb with a private session bus, with HOME and the XDG
# folders in a temporary folder, so nothing the web view or the session's services write
# (caches, keyrings) lands in the real home. Usage: run_in_xvfb.sh PROGRAM [ARGS...]
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-xvfb-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/cache" "$scratch/config" "$scratch/share" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/share" XDG_RUNTIME_DIR="$scratch/runtime"
export WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
timeout 280 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- "$@"
