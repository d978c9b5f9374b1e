#!/bin/sh
# `cmake --install` puts a valid desktop entry that starts the installed
# executable, and its icon, where launchers look for them.
# Usage: desktop-entry.sh <build folder>
set -eu
prefix=$(mktemp -d "${TMPDIR:-/tmp}/quillon-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/io.quillon.Quillon.desktop"
desktop-file-validate "$entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "$prefix/bin/quillon" ] || { echo "FAIL Exec is '$exec_line'"; exit 1; }
[ -x "$exec_line" ] || { echo "FAIL $exec_line is not an executable"; exit 1; }
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -s "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || { echo "FAIL no icon $icon"; exit 1; }
echo "PASS desktop entry and icon"
