#!/usr/bin/env python3
"""The local notes script's stand-in: no local notes model runs on this computer.

usage: local_notes.py < {"numbered": [...], "reference": "..."}

It reads its whole standard input, as the real script would before it writes,
and answers that it wrote nothing, so the application's own route writes the
notes.
"""
import json
import sys

sys.stdin.read()
print(json.dumps({"ok": False, "why": "no local notes model on this computer"}))
