#!/bin/sh
# Runs a command on a private X server (xcb platform, not offscreen). Xvfb
# picks a free display itself and says which (-displayfd): other test runs
# have their own servers at the same time.
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-xvfb-XXXXXX")
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$tmp"' EXIT
read -r number < "$tmp/display"
DISPLAY=":$number" QT_QPA_PLATFORM=xcb "$@"
