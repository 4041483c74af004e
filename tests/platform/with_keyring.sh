#!/bin/sh
# Runs a command on a private session bus whose Secret Service (gnome-keyring) holds an unlocked
# login keyring in a temporary folder; the command sees QUORVANE_TEST_SECRET_SERVICE=1.
set -eu
if [ -z "${QUORVANE_KEYRING_BUS:-}" ]; then
  QUORVANE_KEYRING_BUS=1 exec dbus-run-session -- sh "$0" "$@"
fi

work=$(mktemp -d)
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"

printf '%s' "keyring-rig" | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
keyring=$!
cleanup() {
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -ge 100 ]; then
    echo "with_keyring: the Secret Service did not start" >&2
    cat "$work/keyring.log" >&2
    exit 1
  fi
  sleep 0.1
done

QUORVANE_TEST_SECRET_SERVICE=1 "$@"
