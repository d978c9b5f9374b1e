#!/bin/sh
# Runs `quillon --selftest-snapshots` offscreen in a fresh home and temporary
# folder; prints its output, then its exit code and whether a fixture folder
# ("vz-snap-…") is left in the temporary folder.
set -u
quillon=$1
work=$2
rm -rf "$work"
mkdir -p "$work/home" "$work/tmp"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen "$quillon" --selftest-snapshots
code=$?
left=$(ls -A "$work/tmp" | grep '^vz-snap-' || true)
if [ -z "$left" ]; then left="no fixture left"; else left="left: $left"; fi
echo "exit $code, $left"
