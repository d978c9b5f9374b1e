/*
 * Writes the engine's Markdown rendering of a conversation document into the matching meeting note
 * under Meetings/. updateMeetingNote asks the engine for the rendering first. Then, as one job on
 * the context's note queue, it finds the note by its minute stamp, decodes it as UTF-8, splices
 * the rendering in with withRendering and writes the result atomically. A missing rendering, start
 * time, note or transcript mark, or bytes that are not valid UTF-8, ends the update with the note
 * untouched.
 */
#include "docs/MeetingNote.h"

#include "core/Files.h"
#include "core/JsonLines.h"
#include "dayrecord/DayMemory.h"
#include "docs/DocContext.h"
#include "docs/DocFile.h"
#include "docs/DocScripts.h"

#include <QDir>
#include <QStringDecoder>
#include <future>

namespace ConversationDocs {
namespace {
const QString transcriptMark = QStringLiteral("## Transcript\n\n");

// Runs the job on the context's noteIO queue and waits on a promise until it has run, so the
// caller blocks as if the job ran inline. Without a noteIO the job runs on the calling thread.
// Capturing job and done by reference relies on this wait.
void onNoteQueue(const std::function<void()>& job) {
  const auto io = context().noteIO;
  if (!io) return job();
  std::promise<void> done;
  io([&job, &done] {
    job();
    done.set_value();
  });
  done.get_future().wait();
}

// Several notes can start in one minute; only the one whose index row names
// it and spans the start is this conversation's. A lone candidate is taken
// as it is.
std::optional<QString> noteFor(const QString& root, double start) {
  // The prefix is the minute stamp plus a space, so several notes started in the same minute all
  // become candidates here.
  const QString prefix = DayMemory::noteStamp(start) + QLatin1Char(' ');
  QStringList candidates;
  for (const QString& name : QDir(root + QStringLiteral("/Meetings")).entryList(QDir::Files, QDir::Name))
    if (name.startsWith(prefix) && name.endsWith(QStringLiteral(".md"))) candidates << name;
  if (candidates.size() == 1) return candidates.first();
  if (candidates.isEmpty()) return std::nullopt;
  // With two or more candidates, the first index row that names one of them and whose from..to
  // range contains start decides. Rows with a missing or non-numeric bound are passed over.
  for (const QJsonObject& row : JsonLines::read(root + QStringLiteral("/Meetings/index.jsonl"))) {
    const QString note = row.value(QStringLiteral("note")).toString();
    const auto from = DayMemory::indexNumber(row.value(QStringLiteral("from")));
    const auto to = DayMemory::indexNumber(row.value(QStringLiteral("to")));
    if (candidates.contains(note) && from && to && *from <= start && start <= *to) return note;
  }
  return std::nullopt;
}

// Invalid UTF-8 yields nothing rather than text with replacement characters, so a damaged note is
// never rewritten.
std::optional<QString> utf8(const QByteArray& bytes) {
  QStringDecoder decode(QStringDecoder::Utf8);
  const QString text = decode(bytes);
  if (decode.hasError()) return std::nullopt;
  return text;
}
}  // namespace

std::optional<QString> withRendering(const QString& note, const QString& rendering) {
  if (rendering.contains(transcriptMark)) return std::nullopt;
  const qsizetype mark = note.indexOf(transcriptMark);
  if (mark < 0) return std::nullopt;
  // The head is everything before the transcript. Each earlier heading found is cut off with all
  // that follows it, so the head ends at whichever of the two comes first. Example: "Title\n##
  // Notes\nold\n## Transcript\n\nraw" becomes "Title\n" + rendering + "## Transcript\n\nraw", and
  // a repeated update replaces the old rendering instead of stacking a new one.
  QString head = note.left(mark);
  for (const QString& earlier : {QStringLiteral("## Notes\n"), QStringLiteral("## Clean transcript\n")}) {
    const qsizetype at = head.indexOf(earlier);
    if (at >= 0) head.truncate(at);
  }
  return head + rendering + note.mid(mark);
}

void updateMeetingNote(const QString& key, const QString& root, const QString& engine) {
  const QJsonValue md =
      python(engine, {QStringLiteral("--rec-dir"), root, QStringLiteral("--conv-key"), key, QStringLiteral("--md")})
          .value(QStringLiteral("md"));
  // A non-string or empty "md" in the engine's answer leaves the note alone.
  if (!md.isString() || md.toString().isEmpty()) return;
  const auto start = startOf(key);
  if (!start) return;
  // The lambda captures by reference safely because onNoteQueue blocks until it has run.
  onNoteQueue([&] {
    const auto name = noteFor(root, *start);
    if (!name) return;
    const QString path = root + QStringLiteral("/Meetings/") + *name;
    const auto bytes = Files::read(path);
    const auto note = bytes ? utf8(*bytes) : std::nullopt;
    if (!note) return;
    if (const auto updated = withRendering(*note, md.toString())) Files::writeAtomically(path, updated->toUtf8());
  });
}
}  // namespace ConversationDocs
