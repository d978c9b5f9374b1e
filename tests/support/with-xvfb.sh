#!/bin/sh
# Runs a command on a private X server (Xvfb, software GL from Mesa), with a
# tray host docked at the top when the first argument is --tray (a light
# panel) or --tray=dark (a dark one). The server
# picks a free display itself (-displayfd): other X servers run beside it.
# Inside, DISPLAY names the server and QUILLON_TRAY_PID the tray host.
set -eu

tray=""
case "${1:-}" in
  --tray | --tray=light) tray="--transparent false"; shift ;;
  --tray=dark) tray="--transparent true --alpha 0 --tint 0x202226"; shift ;;
esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-x-XXXXXX")
xpid=""
tpid=""
cleanup() {
  [ -z "$tpid" ] || kill "$tpid" 2>/dev/null || true
  [ -z "$xpid" ] || kill "$xpid" 2>/dev/null || true
  [ -z "$xpid" ] || wait "$xpid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

mkfifo "$tmp/displayfd"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -noreset +extension GLX 3>"$tmp/displayfd" \
  >"$tmp/xvfb.log" 2>&1 &
xpid=$!
display=$(head -n 1 "$tmp/displayfd")
if [ -z "$display" ]; then
  echo "with-xvfb: the X server did not start" >&2
  cat "$tmp/xvfb.log" >&2 || true
  exit 1
fi
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb

if [ -n "$tray" ]; then
  # shellcheck disable=SC2086  # the panel's options are separate words
  trayer --edge top --align right --widthtype pixel --width 120 --height 28 $tray >"$tmp/tray.log" 2>&1 &
  tpid=$!
  export QUILLON_TRAY_PID=$tpid
  # The tray is there once it owns the system-tray selection.
  i=0
  until xdotool search --classname trayer >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 200 ] || ! kill -0 $tpid 2>/dev/null; then
      echo "with-xvfb: the tray host did not start" >&2
      cat "$tmp/tray.log" >&2 || true
      exit 1
    fi
    sleep 0.05
  done
fi

"$@"
