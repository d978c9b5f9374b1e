#!/bin/sh
# Runs a command inside a private D-Bus session bus, with HOME and the XDG
# folders in a temporary folder, so neither the desktop's bus nor the real
# home is touched (services the bus starts on demand inherit this setting).
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-dbus-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
       XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run" QUILLON_KEEP_RUNTIME_DIR=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- "$@"
