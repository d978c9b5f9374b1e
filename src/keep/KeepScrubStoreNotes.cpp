/*
 * Turns a conversation's notes into a Markdown file in Kept/. documentParts reads them from the
 * "notes" object of the conversation document, and writeMeetingNotes reads them from the "##
 * Notes" section of a meeting's Markdown; both pass a NoteParts to writeParts. writeParts flattens
 * every section bullet, decision and action into one list, asks the heated filter which positions
 * to leave out, and writes the file atomically. notesText walks the parts in that same order so
 * the positions line up. backfillNotes writes notes for keyed transcripts that lack them and
 * appends one "notes" index row per file written.
 */
#include "core/Files.h"
#include "keep/KeepScrubStore.h"
#include "keep/KeepScrubStoreShared.h"
#include "keep/ModelQuestions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace KeepScrubStore {
namespace {
struct NoteSection {
  QString heading;
  QStringList bullets;
};

struct NoteAction {
  QString action;
  QString owner;
};

struct NoteParts {
  std::vector<NoteSection> sections;
  QStringList decisions;
  std::vector<NoteAction> actions;

  // Flattens in the order notesText walks: section bullets section by section, then decisions,
  // then action texts without owners. Position i here is the i-th line the filter sees.
  QStringList list() const {
    QStringList out;
    for (const NoteSection& s : sections) out << s.bullets;
    out << decisions;
    for (const NoteAction& a : actions) out << a.action;
    return out;
  }
};

// Follows `when` on the head line and ends the head with its newline.
const QString documentSentence = QStringLiteral(
    " \u00B7 notes kept by Quillon. The transcript is kept for 30 days after it was last opened, in Transcript/.\n");
const QString meetingSentence =
    QStringLiteral(" \u00B7 notes kept by Quillon from a kept meeting; its transcript went after 30 days.\n");

QString bulletList(const QStringList& items) {
  QStringList lines;
  for (const QString& i : items) lines << QStringLiteral("- ") + i;
  // An empty list would give just "\n"; notesText calls this only with kept lines present.
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The notes file: the head, the kept lines of each part, the count left out.
QString notesText(const NoteParts& parts, const std::set<int>& out, const QString& title, const QString& when,
                  const QString& sentence) {
  // Head: "# <title>", a blank line, then `when` with the chosen sentence.
  QString text = QStringLiteral("# ") + title + QStringLiteral("\n\n") + when + sentence;
  // `at` counts every line of every part, kept or not, so it matches positions from
  // NoteParts::list. Example: two bullets and one decision with out {1} drop the second bullet and
  // keep the decision at position 2.
  int at = 0;
  for (const NoteSection& s : parts.sections) {
    QStringList kept;
    for (const QString& b : s.bullets)
      if (!out.contains(at++)) kept << b;
    // A section whose bullets were all left out, or that had none, gets no heading.
    if (!kept.isEmpty()) text += QStringLiteral("\n## ") + s.heading + QStringLiteral("\n\n") + bulletList(kept);
  }
  QStringList decisions;
  for (const QString& d : parts.decisions)
    if (!out.contains(at++)) decisions << d;
  if (!decisions.isEmpty()) text += QStringLiteral("\n## Decisions\n\n") + bulletList(decisions);
  QStringList actions;
  for (const NoteAction& a : parts.actions)
    if (!out.contains(at++)) actions << (a.owner.isEmpty() ? a.action : a.action + QStringLiteral(" (") + a.owner + QLatin1Char(')'));
  if (!actions.isEmpty()) text += QStringLiteral("\n## Action items\n\n") + bulletList(actions);
  // Counts the positions the filter returned: 3 gives "3 lines left out…", 1 gives "1 line".
  if (!out.empty())
    text += QStringLiteral("\n---\n\n%1 line%2 left out as heated, personal or a risk to keep.\n")
                .arg(out.size())
                .arg(out.size() == 1 ? QString() : QStringLiteral("s"));
  return text;
}

QString textOf(const QJsonValue& v) {
  // Decisions may be plain strings or objects with a "text" field; anything else yields an empty
  // string, which the caller skips.
  if (v.isString()) return v.toString();
  return v.toObject().value(QStringLiteral("text")).toString();
}

NoteParts documentParts(const QJsonObject& notes) {
  NoteParts parts;
  // A section is kept even with no bullets (notesText then omits it); a bullet needs an object
  // with nonempty "text".
  for (const QJsonValue& s : notes.value(QStringLiteral("sections")).toArray()) {
    const QJsonObject o = s.toObject();
    NoteSection section{o.value(QStringLiteral("heading")).toString(), {}};
    for (const QJsonValue& b : o.value(QStringLiteral("bullets")).toArray())
      if (const QString t = b.toObject().value(QStringLiteral("text")).toString(); !t.isEmpty()) section.bullets << t;
    parts.sections.push_back(section);
  }
  for (const QJsonValue& d : notes.value(QStringLiteral("decisions")).toArray())
    if (const QString t = textOf(d); !t.isEmpty()) parts.decisions << t;
  // A next step needs a nonempty "action"; a missing owner becomes an empty one.
  for (const QJsonValue& n : notes.value(QStringLiteral("next_steps")).toArray()) {
    const QJsonObject o = n.toObject();
    if (const QString a = o.value(QStringLiteral("action")).toString(); !a.isEmpty())
      parts.actions.push_back({a, o.value(QStringLiteral("owner")).toString()});
  }
  return parts;
}

NotesResult writeParts(const QString& root, const NoteParts& parts, const QString& name, const QString& title,
                       const QString& when, const QString& sentence, const Heated& heated) {
  const QStringList list = parts.list();
  // With nothing to list there is no file and the filter is not called.
  if (list.isEmpty()) return NotesResult::nothingToWrite;
  // The filter Shared::heatedOr picks from `heated` returns positions into `list`.
  const std::set<int> out = Shared::heatedOr(heated)(list);
  if (!Files::ensurePrivateDir(keptDir(root))) return NotesResult::notWritten;
  return Files::writeAtomically(keptDir(root) + QLatin1Char('/') + name,
                                notesText(parts, out, title, when, sentence).toUtf8())
             ? NotesResult::written
             : NotesResult::notWritten;
}
}  // namespace

NotesResult writeNotes(const QString& root, const QString& key, const QString& name, const QString& title,
                       const QString& when, const Heated& heated) {
  const QString path = docPath(root, key);
  // A missing document means nothing to write; an unreadable file or JSON that is no object is
  // notWritten, and a document without a "notes" object is nothingToWrite.
  if (!QFile::exists(path)) return NotesResult::nothingToWrite;
  const std::optional<QByteArray> bytes = Files::read(path);
  if (!bytes) return NotesResult::notWritten;
  const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
  if (!doc.isObject()) return NotesResult::notWritten;
  const QJsonValue notes = doc.object().value(QStringLiteral("notes"));
  if (!notes.isObject()) return NotesResult::nothingToWrite;
  return writeParts(root, documentParts(notes.toObject()), name, title, when, documentSentence, heated);
}

NotesResult writeMeetingNotes(const QString& root, const QString& notesOf, const QString& name, const QString& title,
                              const QString& when, const Heated& heated) {
  // The section runs from just after "\n## Notes\n" to the next "\n## " or the text's end; the
  // leading newline means a "## Notes" on the very first line is not found.
  const QString head = QStringLiteral("\n## Notes\n");
  const qsizetype at = notesOf.indexOf(head);
  if (at < 0) return NotesResult::nothingToWrite;
  QString section = notesOf.mid(at + head.size());
  if (const qsizetype end = section.indexOf(QStringLiteral("\n## ")); end >= 0) section.truncate(end);
  NoteParts parts;
  // "### " opens a section, "- " adds a bullet to the latest one, and a bullet before any heading
  // opens a section headed "Notes". Other lines are ignored, so meeting notes never carry
  // decisions or actions.
  for (const QString& raw : section.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString line = KeepScrub::Ask::blanksTrimmed(raw);
    if (line.startsWith(QStringLiteral("### ")))
      parts.sections.push_back({line.mid(4), {}});
    else if (line.startsWith(QStringLiteral("- ")) && !parts.sections.empty())
      parts.sections.back().bullets << line.mid(2);
    else if (line.startsWith(QStringLiteral("- ")))
      parts.sections.push_back({QStringLiteral("Notes"), {line.mid(2)}});
  }
  return writeParts(root, parts, name, title, when, meetingSentence, heated);
}

void backfillNotes(const QString& root, const Heated& heated) {
  std::vector<QByteArray> added;
  for (const Transcript& t : transcripts(root)) {
    // Skips transcripts with no key and those whose notes file, named like the transcript in
    // Kept/, already exists, so reruns leave written notes alone.
    if (!t.key || QFile::exists(keptDir(root) + QLatin1Char('/') + t.name)) continue;
    // Only a written file earns a row; nothingToWrite and notWritten add none, so the transcript
    // is tried again on a later call.
    if (writeNotes(root, *t.key, t.name, t.title, t.when, heated) == NotesResult::written)
      added.push_back(rowText({{QStringLiteral("event"), QStringLiteral("notes")},
                               {QStringLiteral("key"), *t.key},
                               {QStringLiteral("notes"), QStringLiteral("Kept/") + t.name}}));
  }
  // All new rows go in one append; with none, the index is not touched.
  append(root, added);
}
}  // namespace KeepScrubStore
