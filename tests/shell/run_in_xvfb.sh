#!/usr/bin/env bash
# Runs a window test program on an Xvfb display of its own with a private session bus, with
# HOME and the XDG folders in a temporary folder, so nothing the web view or the session's
# services write (caches, keyrings) lands in the real home. Usage: run_in_xvfb.sh PROGRAM [ARGS...]
#
# The X server picks a free display number itself and writes it to -displayfd once it accepts
# connections, so servers started side by side never race for one number. The display takes
# only clients that hold this run's cookie. The session bus starts the accessibility bus and
# its registry when a program first asks for them; the web view's accessibility bridge stays off
# unless a test turns it on.
set -euo pipefail
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-xvfb-XXXXXX")
xvfb_pid="" test_pid=""
# Every way out ends the test program first, then the display it was using; a second signal
# does not cut that short.
stop() {
  local pid
  trap '' HUP INT TERM
  for pid in $test_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir -p "$scratch/cache" "$scratch/config" "$scratch/share" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/share" XDG_RUNTIME_DIR="$scratch/runtime"
export WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1

# The server reads every cookie of its file whatever display it names; clients look theirs up
# by the display's number, known only once the server is up.
cookie=$(mcookie)
touch "$scratch/server-auth" "$scratch/Xauthority"
xauth -q -f "$scratch/server-auth" add :0 . "$cookie"
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -auth "$scratch/server-auth" \
  3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
# The read ends at the number, or empty when the server ends first or takes too long.
number=""
read -r -t 60 number <"$scratch/display" || true
if [[ ! $number =~ ^[0-9]+$ ]]; then
  echo "run_in_xvfb: Xvfb did not start" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number" XAUTHORITY="$scratch/Xauthority"
xauth -q add "$DISPLAY" . "$cookie"

# In the background, so a signal to this script is handled at once, not when the program ends.
timeout 280 dbus-run-session -- "$@" &
test_pid=$!
status=0
wait "$test_pid" || status=$?
test_pid=""
exit "$status"
