#!/bin/sh
# The Remember doors of the real executable, as a person would run them, in
# a private home folder. Prints "PASS <case>" when the case holds.
# Usage: RememberDoors.sh <quillon binary> <case>
set -u
app=$1
case_name=$2
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-remember-XXXXXX")
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME/quillon"

lines="$work/lines.jsonl"
cat > "$lines" <<'LINES'
{"t":1779112800,"text":"I'll send the agent the floor plan tonight."}
{"t":1779112830,"text":"The weather has been lovely this week."}
{"t":1779112860,"text":"Dorian will follow up with the bank tomorrow at 3pm"}
LINES

# A fake model server on loopback, named in the settings.
with_model() {
  python3 "$here/fake_chat_server.py" "$1" > "$work/port" &
  server=$!
  i=0
  until [ -s "$work/port" ]; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "FAIL the fake model server did not start"; exit 1; }
    sleep 0.1
  done
  printf '{"languageModelURL": "http://127.0.0.1:%s/v1"}' "$(head -n1 "$work/port")" \
    > "$XDG_CONFIG_HOME/quillon/io.quillon.Quillon.json"
}

expect() {  # expect <code> <grep -E pattern>...
  want=$1; shift
  "$app" $args > "$work/out" 2> "$work/err"
  code=$?
  if [ "$code" != "$want" ]; then echo "FAIL exit $code, not $want"; cat "$work/out" "$work/err"; exit 1; fi
  for pattern in "$@"; do
    if ! grep -Eq -- "$pattern" "$work/out"; then echo "FAIL no line matching: $pattern"; cat "$work/out"; exit 1; fi
  done
  cat "$work/out"
  echo "PASS $case_name"
}

case $case_name in
  replay-usage)
    args="--remember-replay"
    expect 64 '^usage: --remember-replay <lines.jsonl> \[--no-model\] \[--owner Name\]$' ;;
  replay-keywords)
    args="--remember-replay $lines --no-model --owner Dorian"
    expect 0 '"text": "I.ll send the agent the floor plan tonight\."' '"quote": ""' \
      '"text": "Follow up with the bank tomorrow at 3pm"' '"quote": "Dorian will follow up' '"via": "keywords"'
    if grep -q 'on-device model' "$work/out"; then echo "FAIL a model note without a model"; exit 1; fi ;;
  replay-no-model)
    args="--remember-replay $lines"
    expect 2 '^NOT MEASURED  on-device model unavailable$' ;;
  replay-empty)
    : > "$work/empty.jsonl"
    args="--remember-replay $work/empty.jsonl --no-model"
    expect 2 "^NOT MEASURED  no lines in $work/empty.jsonl\$" ;;
  replay-model)
    with_model '{"items":[{"kind":"todo","text":"Send the agent the floor plan tonight"}]}'
    args="--remember-replay $lines"
    expect 0 '"via": "on-device model"' '"quote": "I.ll send the agent the floor plan tonight\."' ;;
  test-no-model)
    args="--remember-test"
    expect 2 '^NOT MEASURED  on-device model unavailable or declined$' ;;
  test-model)
    with_model '{"items":[{"kind":"date","text":"Walkthrough Thursday at 4pm"},{"kind":"promise","text":"Test Partner will email the contract by Friday"}]}'
    args="--remember-test"
    expect 0 '^  date      Walkthrough Thursday at 4pm$' '^  promise   Test Partner will email the contract by Friday$' \
      '^  2 items in [0-9]+\.[0-9]s$' ;;
  selftest)
    args="--always-on-selftest"
    expect 0 '^  ok    a dictation is kept in the day record, marked dictation' \
      '^  ok    a kept dictation stays out of Remember and the attention watch$' \
      '^  ok    "What did I just say\?" still has the dictation$' \
      '^  ok    decoy: the line after the dictation is an ordinary line, unmarked$' \
      '^PASS always-on selftest$' '^  model: local language model not available \(Remember uses the keyword pass\)$'
    if grep -q '^  FAIL' "$work/out"; then echo "FAIL a check failed"; exit 1; fi ;;
  selftest-model)
    with_model '{"items":[]}'
    args="--always-on-selftest"
    expect 0 '^PASS always-on selftest$' '^  model: local language model available$' ;;
  *) echo "FAIL unknown case $case_name"; exit 1 ;;
esac
