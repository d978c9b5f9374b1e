#!/bin/sh
# Runs a command beside a private PulseAudio server in a temporary folder:
# a null sink "sys" as the default output (the far side of calls), a null
# sink "micsink" whose monitor is remapped to the source "virtmic", the
# default input. Play into the microphone with `paplay --device=micsink`.
set -eu
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quillon-pulse-XXXXXX")
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run" QUILLON_KEEP_RUNTIME_DIR=1
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE 2>/dev/null || true

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=file:"$tmp/pulse.log" \
  -L module-native-protocol-unix \
  -L "module-null-sink sink_name=sys rate=48000" \
  -L "module-null-sink sink_name=micsink rate=48000" \
  -L "module-remap-source master=micsink.monitor source_name=virtmic" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null; rm -rf "$tmp"' EXIT

i=0
until pactl info >/dev/null 2>&1; do
  i=$((i + 1))
  if [ $i -gt 100 ] || ! kill -0 $server 2>/dev/null; then
    echo "with-pulse: the server did not start" >&2
    cat "$tmp/pulse.log" >&2 || true
    exit 1
  fi
  sleep 0.05
done
pactl set-default-sink sys
pactl set-default-source virtmic
"$@"
