#!/bin/sh
# Runs a command beside a private PulseAudio server in a temporary folder:
# a null sink "sys" as the default output (the far side of calls), a null
# sink "micsink" whose monitor is remapped to the source "virtmic", the
# default input. Play into the microphone with `paplay --device=micsink`.
# Inside, QUILLON_PULSE_RESTART names a command that restarts the server
# ("--restart", which also starts a stopped one) or stops it ("--stop").
set -eu

pidfile() { echo "$XDG_RUNTIME_DIR/pulse/pid"; }

stop_server() {
  pid=$(cat "$(pidfile)" 2>/dev/null || true)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do i=$((i + 1)); sleep 0.05; done
}

start_server() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=file:"$XDG_RUNTIME_DIR/pulse.log" \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=sys rate=48000" \
    -L "module-null-sink sink_name=micsink rate=48000" \
    -L "module-remap-source master=micsink.monitor source_name=virtmic" </dev/null >/dev/null 2>&1 &
  server=$!
  i=0
  until pactl info >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $server 2>/dev/null; then
      echo "with-pulse: the server did not start" >&2
      cat "$XDG_RUNTIME_DIR/pulse.log" >&2 || true
      return 1
    fi
    sleep 0.05
  done
  pactl set-default-sink sys
  pactl set-default-source virtmic
}

if [ "${1:-}" = "--restart" ]; then
  stop_server
  start_server
  exit 0
fi
if [ "${1:-}" = "--stop" ]; then
  stop_server
  exit 0
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-pulse-XXXXXX")
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run" QUILLON_KEEP_RUNTIME_DIR=1
export QUILLON_PULSE_RESTART="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE 2>/dev/null || true
trap 'stop_server; rm -rf "$tmp"' EXIT
start_server
"$@"
