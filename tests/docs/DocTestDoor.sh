#!/bin/sh
# The --doc-test door of the real executable, offscreen in a private home,
# on a copy of a small recordings folder with the engine's stand-ins.
# Prints "PASS <case>" when the case holds.
# Usage: DocTestDoor.sh <quillon binary> <case>
set -u
app=$1
case_name=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-doctest-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run" TZ=America/New_York QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY QUILLON_APPLE_NOTES
mkdir -p "$XDG_CONFIG_HOME/quillon" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
key=conv-2026-03-04-1772651730

# A recordings folder with one talk: 30 lines over ten minutes.
make_record() {
  mkdir -p "$1/Transcripts"
  i=0
  while [ $i -lt 30 ]; do
    who=You; [ $((i % 3)) -eq 0 ] && who=Sam
    printf '{"t":%d,"text":"line %d: we did not sign the lease for the flat yet","who":"%s"}\n' \
      $((1772651730 + i * 20)) $i $who >> "$1/Transcripts/2026-03-04.jsonl"
    i=$((i + 1))
  done
}
live="$HOME/Recordings/Marrowby"
make_record "$live"
copy="$work/copy"
make_record "$copy"
pdf="$work/out/doc.pdf"
mkdir -p "$work/out"

fail() { echo "FAIL $*"; cat "$work/out.txt" "$work/err.txt" 2>/dev/null; exit 1; }
door() {  # door <expected exit> <arguments...>
  want=$1; shift
  "$app" --doc-test "$@" > "$work/out.txt" 2> "$work/err.txt"
  code=$?
  [ "$code" = "$want" ] || fail "exit $code, not $want, for $*"
}
refusal='^refused: --doc-test runs on a copy, never the live recordings folder$'

case $case_name in
  refused)
    ln -s "$live" "$work/link"
    for root in "$live" "$live/" "$work/link" "$live/Transcripts" "$HOME/Recordings/../Recordings/Marrowby"; do
      door 2 "$root" $key "$pdf"
      grep -Eq "$refusal" "$work/out.txt" || fail "no refusal for $root"
      grep -q '^build:' "$work/out.txt" && fail "built on $root"
    done
    # The folder the settings name is the live one too.
    printf '{"outputDir": "%s"}' "$copy" > "$XDG_CONFIG_HOME/quillon/io.quillon.Quillon.json"
    door 2 "$copy" $key "$pdf"
    grep -Eq "$refusal" "$work/out.txt" || fail "no refusal for the configured folder"
    [ -e "$copy/Transcripts/Docs" ] && fail "the live folder was written"
    [ -e "$live/Transcripts/Docs" ] && fail "the default folder was written" ;;
  copy)
    door 0 "$copy" $key "$pdf"
    grep -Eq '^build: changed=true in [0-9]+s$' "$work/out.txt" || fail "no build line"
    grep -qx "pdf: $pdf" "$work/out.txt" || fail "no pdf line"
    pdfinfo "$pdf" | grep -q '612 x 792 pts' || fail "pdfinfo cannot read $pdf"
    [ -s "$copy/Transcripts/Docs/$key.json" ] || fail "no document" ;;
  notes-only)
    door 0 "$copy" $key "$pdf" --notes-only
    grep -q '"polish":{}' "$copy/Transcripts/Docs/$key.json" || fail "passages were polished"
    grep -q '"polish_refused":\[\]' "$copy/Transcripts/Docs/$key.json" || fail "passages were tried" ;;
  pdf-only)
    door 0 "$copy" $key "$pdf" --pdf-only
    [ "$(cat "$work/out.txt")" = "pdf: $pdf" ] || fail "more than the pdf line"
    [ -e "$copy/Transcripts/Docs" ] && fail "a document was built"
    pdfinfo "$pdf" > /dev/null || fail "no pdf" ;;
  *) fail "unknown case $case_name" ;;
esac
echo "PASS $case_name"
