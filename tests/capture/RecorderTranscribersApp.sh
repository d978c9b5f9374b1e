#!/bin/sh
# The whole road, as a person would see it: the real application recording in
# Always On beside a private sound server (run under with-pulse.sh), speech
# played into the microphone and the output, and day lines written by the
# day record. Usage: RecorderTranscribersApp.sh <quillon binary>
set -u
app_bin=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-speech-XXXXXX")
rec="$HOME/rec"
mkdir -p "$HOME/.config/quillon" "$rec"
printf '{"alwaysOn": true, "mic": true, "outputDir": "%s"}' "$rec" > "$HOME/.config/quillon/io.quillon.Quillon.json"
espeak-ng -w "$work/a.wav" "please remember to call the dentist tomorrow morning"
espeak-ng -w "$work/b.wav" "the quick brown fox jumps over the lazy dog"

unset DISPLAY WAYLAND_DISPLAY
QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 "$app_bin" > "$work/app.log" 2>&1 &
app=$!
cleanup() { kill -INT $app 2>/dev/null; wait $app 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

i=0
until grep -q "live transcription ready" "$work/app.log"; do
  i=$((i + 1))
  if [ $i -gt 300 ]; then echo "FAIL the recorder's transcriber never became ready"; cat "$work/app.log"; exit 1; fi
  sleep 0.1
done
sleep 1
paplay --device=micsink "$work/a.wav"; sleep 2
paplay --device=sys "$work/b.wav"; sleep 2
paplay --device=micsink "$work/a.wav"

i=0
until cat "$rec"/Transcripts/*.jsonl 2>/dev/null | grep -q '"text"'; do
  i=$((i + 1))
  if [ $i -gt 300 ]; then echo "FAIL no day line within 30 s"; cat "$work/app.log"; exit 1; fi
  sleep 0.1
done
echo "PASS day lines from speech:"
cat "$rec"/Transcripts/*.jsonl
