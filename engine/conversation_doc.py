#!/usr/bin/env python3
"""The document engine's stand-in: plans and renders one conversation's document.

usage: conversation_doc.py --rec-dir <root> --conv-key <key> (--plan | --md | --html <parts> --out <page>)

The conversation named by conv-<day>-<start> is the day file's lines from the
start on, up to the first silence longer than 480 s. Its lines are numbered
"[n] <who or Speaker>: text"; its passages are runs of one speaker's lines of
at most 600 characters. Hashes are SHA-256 of the text, so they are the same
in every run. The document itself is <root>/Transcripts/Docs/<key>.json,
which the application writes; this script only reads it.

Every mode answers one JSON object on standard output; a failure answers
{"ok": false, "why": ...}.
"""
import hashlib
import html
import json
import os
import re
import sys
import tempfile

GAP = 480
PASSAGE_CHARS = 600
KEY = re.compile(r"conv-(\d{4}-\d{2}-\d{2})-(\d+)")
PARTS = ("notes", "summary", "clean", "raw")


def answer(obj):
    sys.stdout.write(json.dumps(obj))
    sys.stdout.write("\n")
    return 0


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def read_json(path, default):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def day_lines(root, day):
    lines = []
    try:
        with open(os.path.join(root, "Transcripts", day + ".jsonl"), encoding="utf-8") as f:
            for raw in f:
                try:
                    row = json.loads(raw)
                except ValueError:
                    continue
                if not isinstance(row, dict):
                    continue
                t, text = row.get("t"), row.get("text")
                if isinstance(t, (int, float)) and not isinstance(t, bool) and isinstance(text, str):
                    who = row.get("who")
                    lines.append({"t": float(t), "text": " ".join(text.split()),
                                  "who": who if isinstance(who, str) and who.strip() else "Speaker"})
    except OSError:
        pass
    lines.sort(key=lambda l: l["t"])
    return lines


def conversation(root, day, start):
    talk = []
    for line in day_lines(root, day):
        if line["t"] < start:
            continue
        if talk and line["t"] - talk[-1]["t"] > GAP:
            break
        talk.append(line)
    return talk


def passages(talk):
    out = []
    for line in talk:
        last = out[-1] if out else None
        if last and last["who"] == line["who"] and len(last["text"]) + 1 + len(line["text"]) <= PASSAGE_CHARS:
            last["text"] += " " + line["text"]
        else:
            out.append({"who": line["who"], "text": line["text"]})
    for p in out:
        p["hash"] = sha(p["who"] + "\n" + p["text"])
    return out


def kept(root, start, end):
    try:
        with open(os.path.join(root, "Meetings", "index.jsonl"), encoding="utf-8") as f:
            rows = f.read().splitlines()
    except OSError:
        return False
    for raw in rows:
        try:
            row = json.loads(raw)
            a, b = float(row["from"]), float(row["to"])
        except (ValueError, KeyError, TypeError):
            continue
        if a <= end and b >= start:
            return True
    return False


class Conversation:
    def __init__(self, root, key):
        m = KEY.fullmatch(key)
        if not m:
            raise ValueError("not a conversation key")
        self.root, self.key = root, key
        self.talk = conversation(root, m.group(1), int(m.group(2)))
        if not self.talk:
            raise ValueError("no lines from that start")
        self.numbered = ["[%d] %s: %s" % (i + 1, l["who"], l["text"]) for i, l in enumerate(self.talk)]
        self.passages = passages(self.talk)
        self.docs_path = os.path.join(root, "Transcripts", "Docs", key + ".json")
        doc = read_json(self.docs_path, {})
        self.doc = doc if isinstance(doc, dict) else {}

    def polish(self):
        p = self.doc.get("polish")
        return p if isinstance(p, dict) else {}

    def plan(self):
        text_hash = sha("\n".join(self.numbered))
        refused = self.doc.get("polish_refused")
        refused = set(x for x in refused if isinstance(x, str)) if isinstance(refused, list) else set()
        polish = self.polish()
        todo = [{"hash": p["hash"], "text": p["text"]} for p in self.passages
                if p["hash"] not in polish and p["hash"] not in refused]
        frm, to = self.talk[0]["t"], self.talk[-1]["t"]
        return {
            "ok": True, "docs_path": self.docs_path, "kept": kept(self.root, frm, to),
            "numbered": self.numbered, "first_line": 1, "last_line": len(self.numbered),
            "notes_needed": not isinstance(self.doc.get("notes"), dict) or self.doc.get("notes_hash") != text_hash,
            "from": frm, "to": to, "reference": "", "upgrade": False, "text_hash": text_hash,
            "polish_todo": todo,
        }

    def notes(self):
        n = self.doc.get("notes")
        return n if isinstance(n, dict) else {}

    def clean(self):
        polish = self.polish()
        return [(p["who"], polish.get(p["hash"]) if isinstance(polish.get(p["hash"]), str) else p["text"])
                for p in self.passages]


def items(value):
    return [x for x in value if isinstance(x, dict)] if isinstance(value, list) else []


def text_of(obj, name):
    v = obj.get(name)
    return " ".join(v.split()) if isinstance(v, str) else ""


def markdown(c):
    out = ["## Notes", ""]
    notes = c.notes()
    for s in items(notes.get("sections")):
        out.append("### " + text_of(s, "heading"))
        out.extend("- " + text_of(b, "text") for b in items(s.get("bullets")))
        out.append("")
    steps = items(notes.get("next_steps"))
    if steps:
        out.append("### Next steps")
        for st in steps:
            who = text_of(st, "owner")
            out.append("- " + text_of(st, "action") + (" (" + who + ")" if who else ""))
        out.append("")
    decisions = [d for d in notes.get("decisions", []) if isinstance(d, str)] if isinstance(notes.get("decisions"), list) else []
    if decisions:
        out.append("### Decisions")
        out.extend("- " + " ".join(d.split()) for d in decisions)
        out.append("")
    if not notes:
        out.extend(["No notes yet.", ""])
    out.extend(["## Clean transcript", ""])
    for who, text in c.clean():
        out.extend(["**%s:** %s" % (who, " ".join(text.split())), ""])
    # The application finds the raw transcript by this heading; a note
    # quoting it must not look like a second one.
    return "\n".join(out).replace("## Transcript\n\n", "## Transcript:\n\n")


STYLE = """
body { font: 11pt/1.45 "DejaVu Sans", sans-serif; color: #111; margin: 0; padding: 0 40px; }
h1 { font-size: 18pt; margin: 0 0 4pt; } h2 { font-size: 14pt; margin: 16pt 0 6pt; }
h3 { font-size: 12pt; margin: 12pt 0 4pt; } .meta, .people, footer { color: #555; font-size: 9pt; }
.bar { border-top: 1px solid #ccc; margin: 8pt 0; } .para, p { margin: 0 0 6pt; } .who { font-weight: bold; }
"""


def page(c, parts):
    e = html.escape
    title = c.talk[0]["text"][:60] or "Conversation"
    people = sorted(set(l["who"] for l in c.talk))
    body = ["<h1>%s</h1>" % e(title), '<div class="meta">%s</div>' % e(c.key),
            '<div class="people">%s</div>' % e(", ".join(people)), '<div class="bar"></div>']
    notes = c.notes()
    if "notes" in parts:
        body.append("<h2>Notes</h2>")
        for s in items(notes.get("sections")):
            body.append("<h3>%s</h3><ul>" % e(text_of(s, "heading")))
            body.extend("<li>%s</li>" % e(text_of(b, "text")) for b in items(s.get("bullets")))
            body.append("</ul>")
        for st in items(notes.get("next_steps")):
            body.append('<div class="step">%s</div>' % e(text_of(st, "action")))
        if not notes:
            body.append("<p>No notes yet.</p>")
    if "summary" in parts:
        summary = c.doc.get("summary")
        body.append("<h2>Summary</h2>")
        body.append("<p>%s</p>" % e(summary if isinstance(summary, str) and summary else "No summary yet."))
    if "clean" in parts:
        body.append("<h2>Clean transcript</h2>")
        body.extend('<p class="para"><span class="who">%s:</span> %s</p>' % (e(w), e(t)) for w, t in c.clean())
    if "raw" in parts:
        body.append("<h2>Transcript</h2>")
        body.extend("<p>%s</p>" % e(line) for line in c.numbered)
    body.append("<footer>Written by Quillon</footer>")
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"><title>%s</title><style>%s</style></head>'
            "<body>%s</body></html>\n" % (e(title), STYLE, "\n".join(body)))


def write_page(path, text):
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".page-")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)
    except OSError:
        os.unlink(tmp)
        raise


def main(argv):
    args = {}
    flags = set()
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("--rec-dir", "--conv-key", "--html", "--out") and i + 1 < len(argv):
            args[a] = argv[i + 1]
            i += 2
        else:
            flags.add(a)
            i += 1
    root, key = args.get("--rec-dir"), args.get("--conv-key")
    if not root or not key:
        return answer({"ok": False, "why": "needs --rec-dir and --conv-key"})
    try:
        c = Conversation(root, key)
    except ValueError as why:
        return answer({"ok": False, "why": str(why)})
    if "--plan" in flags:
        return answer(c.plan())
    if "--md" in flags:
        return answer({"ok": True, "md": markdown(c)})
    if "--html" in args and "--out" in args:
        parts = [p for p in args["--html"].split(",") if p in PARTS]
        try:
            write_page(args["--out"], page(c, parts))
        except OSError as why:
            return answer({"ok": False, "why": str(why)})
        return answer({"ok": True})
    return answer({"ok": False, "why": "no mode given"})


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
