#!/bin/sh
# The real application recording in Always On onto a small recordings disk
# (a tmpfs) that fills up mid-session, run under with-pulse.sh: it must say
# so once, keep every segment and day line it had, go on listening while the
# disk is full (what is said then reaches the day file once it has room), and
# then record again by itself with one gap row.
# Exits 77 (skipped) where this process may not mount a tmpfs.
# Usage: FullDiskApp.sh <quillon binary>
set -u
app_bin=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-fulldisk-XXXXXX")
rec="$HOME/rec"
mkdir -p "$HOME/.config/quillon" "$rec"
if ! mount -t tmpfs -o size=4m,mode=0700 tmpfs "$rec" 2>"$work/mount.err"; then
  echo "SKIP cannot mount a tmpfs here: $(cat "$work/mount.err")"
  rm -rf "$work"
  exit 77
fi
app=
noise=
cleanup() {
  [ -n "$noise" ] && kill "$noise" 2>/dev/null
  [ -n "$app" ] && kill -INT "$app" 2>/dev/null && wait "$app" 2>/dev/null
  umount -l "$rec" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A higher bit rate fills the encoder's first buffer in seconds.
printf '{"alwaysOn": true, "mic": true, "bitrate": "256k", "outputDir": "%s"}' "$rec" \
  > "$HOME/.config/quillon/io.quillon.Quillon.json"
espeak-ng -w "$work/a.wav" "please remember to call the dentist tomorrow morning"
espeak-ng -w "$work/b.wav" "the quick brown fox jumps over the lazy dog"
espeak-ng -w "$work/c.wav" "we should move the meeting to next tuesday at ten in the morning"
# Silence encodes to almost nothing; noise on the call side makes the encoder
# write every few seconds.
sox -n -r 48000 -c 2 "$work/noise.wav" synth 240 whitenoise vol 0.3

fail() {
  echo "FAIL $1"
  echo "--- log"; cat "$work/app.log"
  echo "--- recordings"; ls -la "$rec" "$rec/Transcripts" 2>/dev/null
  echo "--- day lines"; cat "$rec"/Transcripts/*.jsonl 2>/dev/null
  exit 1
}
# wait_for <tenths of a second> <command...>
wait_for() {
  limit=$1; shift
  i=0
  until "$@"; do
    i=$((i + 1)); [ $i -gt "$limit" ] && return 1
    sleep 0.1
  done
}
logged() { grep -c "$1" "$work/app.log"; }
day_lines() { cat "$rec"/Transcripts/*.jsonl 2>/dev/null | grep -c '"text"'; }
has_more_lines() { [ "$(day_lines)" -gt "$1" ]; }

unset DISPLAY WAYLAND_DISPLAY
QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 "$app_bin" > "$work/app.log" 2>&1 &
app=$!

wait_for 300 grep -q "live transcription ready" "$work/app.log" || fail "the transcriber never became ready"
sleep 1
paplay --device=micsink "$work/a.wav"
wait_for 300 has_more_lines 0 || fail "no day line before the disk filled"
paplay --device=sys "$work/noise.wav" & noise=$!
wait_for 300 sh -c "find '$rec' -maxdepth 1 -name '*.aac' -size +0 | grep -q ." || fail "the encoder wrote nothing"
before_lines=$(day_lines)
cp "$rec"/Transcripts/*.jsonl "$work/" 2>/dev/null
for s in "$rec"/*.aac; do echo "$s $(stat -c %s "$s")"; done > "$work/segments.before"

# The disk fills up; the encoder dies at its next write and the session goes
# on with its encoder held.
dd if=/dev/zero of="$rec/.filler" bs=64k 2>/dev/null
wait_for 900 grep -q "can't write to $rec: the disk is full; the audio waits in memory" "$work/app.log" \
  || fail "the full disk was not told"
ready_again() { [ "$(logged "live transcription ready")" -ge 2 ]; }
wait_for 300 ready_again || fail "no transcriber while the disk is full"
sleep 2
# Said while nothing can be written (twice: after a quiet start the
# recogniser may end its first phrase early).
for i in 1 2; do paplay --device=micsink "$work/b.wav"; sleep 2; done
sleep 20                                # quiet retries of the folder
[ "$(logged "can't write to")" -eq 1 ] || fail "the full disk was told more than once"
while read -r s size; do
  [ -f "$s" ] && [ "$(stat -c %s "$s")" -ge "$size" ] || fail "an earlier segment is gone or shorter: $s"
done < "$work/segments.before"
for f in "$work"/*.jsonl; do
  cmp -n "$(stat -c %s "$f")" "$f" "$rec/Transcripts/$(basename "$f")" || fail "an earlier day line changed"
done

rm -f "$rec/.filler"                    # space returns
wait_for 300 grep -q "takes files again" "$work/app.log" || fail "recording did not resume"
wait_for 100 grep -q '"why":"the recordings folder could not be written: the disk is full"' \
  "$rec/Transcripts/capture-health.jsonl" || fail "no gap row"
touch "$work/resumed"
newer_segment() { find "$rec" -maxdepth 1 -name '*.aac' -newer "$work/resumed" -size +0 | grep -q .; }
wait_for 300 newer_segment || fail "the recorder did not write again"
c_at=$(date +%s)
paplay --device=micsink "$work/c.wav"
# The gap shows in the day's Markdown within seconds, words or not.
wait_for 300 grep -q "(the recordings folder could not be written: the disk is full)" "$rec"/Transcripts/*.md \
  || fail "the Markdown shows no gap"
said_b() { cat "$rec"/Transcripts/*.jsonl | grep -q "brown fox"; }
# C's words vary with the load on the recogniser: any line heard from C on.
said_c() {
  cat "$rec"/Transcripts/*.jsonl | sed -n 's/^{"t":\([0-9.]*\),"text".*/\1/p' \
    | awk -v at="$c_at" '$1 >= at - 1 { found = 1 } END { exit !found }'
}
wait_for 600 said_c || fail "what was said after the disk had room again is not in the day file"
said_b || fail "what was said while the disk was full is not in the day file"
echo "PASS the full disk was told once, nothing earlier was lost, what was said meanwhile was kept, and recording resumed with a gap row:"
grep "can't write to\|takes files again\|ffmpeg exited\|day record:" "$work/app.log"
grep -h "brown fox" "$rec"/Transcripts/*.jsonl
grep '"gap":true' "$rec/Transcripts/capture-health.jsonl"
grep "Recording gap" "$rec"/Transcripts/*.md
