#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring,
# all of it in a temporary folder, so the real keyring is never touched.
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-keyring-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
       XDG_RUNTIME_DIR="$tmp/run" QUILLON_KEEP_RUNTIME_DIR=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c '
  printf %s quillon-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$@"' sh "$@"
