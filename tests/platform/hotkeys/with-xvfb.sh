#!/bin/sh
# Runs a command on a private X server (xcb platform, not offscreen).
set -eu
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb "$@"
