// Forgotten lines leave the kept meeting notes too: a note loses the matching
// transcript lines (and its summary, which may repeat them), and a note left
// without lines goes with its index row.
#include "core/Files.h"
#include "core/Json.h"
#include "core/Log.h"
#include "dayrecord/DayMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

namespace {
// Span ends are in seconds, as noteStamp reads them. With a span of 1000 to 2000, a row from 996
// to 2004 passes, while a row from 994 to 2000 does not.
constexpr double rowSlack = 5;  // an index row this close outside the span still lies within it

// meetingNoteText writes this same heading. purgeNote treats everything after its first occurrence
// as transcript blocks and everything before it as the note's head.
const QString transcriptHeading = QStringLiteral("## Transcript\n\n");
// Goes after the head's first two paragraphs, the title and the date line, and takes the place of
// the rest of the head, including any summary.
const QString forgottenNotice = QStringLiteral(
    "\n\n_Part of this conversation was forgotten on request; the transcript below is what remains._\n\n");

// The raw bytes are kept so that surviving rows are written back byte for byte. A line that is not
// a JSON object has no object, never matches and is always kept.
struct IndexRow {
  QByteArray text;
  std::optional<QJsonObject> object;
};

// Returns nothing when the file cannot be read. Empty lines are skipped, so a rewrite through
// dropIndexRows leaves no blank lines behind.
std::optional<std::vector<IndexRow>> readIndex(const QString& path) {
  const auto bytes = Files::read(path);
  if (!bytes) return std::nullopt;
  std::vector<IndexRow> rows;
  for (const QByteArray& line : bytes->split('\n'))
    if (!line.isEmpty()) rows.push_back({line, Json::decodeObject(line)});
  return rows;
}

// Notes of the span's days, and (a meeting that began the day before) the
// notes whose index row overlaps the span.
std::set<QString> candidateNotes(const QString& meetings, double from, double to) {
  std::set<QString> out;
  // Each day name from DayMemory::days is matched as a file-name prefix followed by a space, the
  // way noteStamp begins a note name.
  const QStringList days = DayMemory::days(from, to);
  for (const QString& name : QDir(meetings).entryList(QDir::Files, QDir::Name)) {
    if (!name.endsWith(QStringLiteral(".md"))) continue;
    for (const QString& day : days)
      if (name.startsWith(day + QLatin1Char(' '))) out.insert(name);
  }
  // A missing or unreadable index adds nothing. The std::set keeps a note found both by day and by
  // row only once.
  for (const IndexRow& row : readIndex(meetings + QStringLiteral("/index.jsonl")).value_or(std::vector<IndexRow>{})) {
    if (!row.object) continue;
    const QJsonValue note = row.object->value(QStringLiteral("note"));
    const auto rowFrom = DayMemory::indexNumber(row.object->value(QStringLiteral("from")));
    const auto rowTo = DayMemory::indexNumber(row.object->value(QStringLiteral("to")));
    // This is an overlap test: the row is taken when it starts no later than the span ends and
    // ends no earlier than it starts. A row from 50 to 150 overlaps a span from 100 to 200.
    if (!note.isString() || !rowFrom || !rowTo || *rowFrom > to || *rowTo < from) continue;
    const QString name = note.toString();
    // Only plain names that stay inside Meetings and exist on disk are taken.
    if (name.endsWith(QStringLiteral(".md")) && !name.contains(QLatin1Char('/')) &&
        QFileInfo::exists(meetings + QLatin1Char('/') + name))
      out.insert(name);
  }
  return out;
}

// Only removed matters to purgeMeetings, because only an emptied note loses its index row.
enum class NoteCut { kept, trimmed, removed };

// The note is left alone when it cannot be read or has no transcript heading. Otherwise each
// blank-line-separated block after the heading is compared by its noteKey against the forgotten
// keys.
NoteCut purgeNote(const QString& path, const QSet<QString>& keys) {
  const auto bytes = Files::read(path);
  if (!bytes) return NoteCut::kept;
  const QString text = QString::fromUtf8(*bytes);
  const qsizetype at = text.indexOf(transcriptHeading);
  if (at < 0) return NoteCut::kept;

  QStringList kept;
  int dropped = 0;
  bool anyWords = false;
  for (const QString& block : text.mid(at + transcriptHeading.size()).split(QStringLiteral("\n\n"))) {
    // noteKey drops the speaker, so a block matches a forgotten line whoever said it. The keys are
    // built the same way.
    if (keys.contains(DayMemory::noteKey(block.trimmed()))) {
      ++dropped;
      continue;
    }
    kept << block;
    // Blank blocks are kept in place but do not count as words. A note left with only blanks is
    // therefore deleted.
    anyWords = anyWords || !block.trimmed().isEmpty();
  }
  // When nothing matched, the file is not rewritten.
  if (dropped == 0) return NoteCut::kept;

  const QString name = QFileInfo(path).fileName();
  // Returning removed is what makes the caller drop this note's index row.
  if (!anyWords) {
    QFile::remove(path);
    NSLog("Quillon Forget: removed kept meeting %@; every line in it was forgotten", name);
    return NoteCut::removed;
  }
  QString head = text.left(at);
  // Example: the head "# T\n\nMon, 9am to 10am\n\nSummary\n\n" becomes "# T\n\nMon, 9am to 10am"
  // followed by the notice. With fewer than two paragraphs, the head is kept as it is and gets no
  // notice.
  const QStringList paragraphs = head.split(QStringLiteral("\n\n"));
  // The summary goes with the lines: it may repeat what was forgotten.
  if (paragraphs.size() >= 2) head = paragraphs[0] + QStringLiteral("\n\n") + paragraphs[1] + forgottenNotice;
  // The kept blocks are rejoined with blank lines, trimmed, and given a single trailing newline.
  const QString rewritten = head + transcriptHeading + kept.join(QStringLiteral("\n\n")).trimmed() + QLatin1Char('\n');
  Files::writeAtomically(path, rewritten.toUtf8());
  NSLog("Quillon Forget: removed %d lines from kept meeting %@", dropped, name);
  return NoteCut::trimmed;
}

// Drops each row that lies within the slackened span and whose start stamp begins one of the
// removed note names. Rows that cannot be parsed stay. The file is rewritten even when nothing was
// dropped.
void dropIndexRows(const QString& path, const QStringList& removed, double from, double to) {
  const auto rows = readIndex(path);
  if (!rows) return;
  QByteArray text;
  for (const IndexRow& row : *rows) {
    bool drop = false;
    if (row.object) {
      const auto rowFrom = DayMemory::indexNumber(row.object->value(QStringLiteral("from")));
    const auto rowTo = DayMemory::indexNumber(row.object->value(QStringLiteral("to")));
      if (rowFrom && rowTo && *rowFrom >= from - rowSlack && *rowTo <= to + rowSlack) {
        // noteFileName names a note by its start's stamp, so this minute-level stamp plus a space
        // ties a row to its note. For example, a row starting at 9:05:30am gives "<day> 9-05am ".
        const QString stamp = DayMemory::noteStamp(*rowFrom) + QLatin1Char(' ');
        drop = std::any_of(removed.begin(), removed.end(), [&](const QString& n) { return n.startsWith(stamp); });
      }
    }
    if (!drop) text += row.text + '\n';
  }
  Files::writeAtomically(path, text);
}
}  // namespace

// Produces "**<clock>** Who: text". The speaker part is left out when who is absent.
QString DayMemory::noteLine(const DayLine& line) {
  return QStringLiteral("**") + clock(line.t) + QStringLiteral("** ") +
         (line.who ? *line.who + QStringLiteral(": ") : QString()) + line.text;
}

// Strips a speaker of up to 40 characters after the clock prefix, so "**9:05am** Ann: hi" and
// "**9:05am** hi" give the same key. A line without a clock prefix is its own key.
QString DayMemory::noteKey(const QString& line) {
  static const QRegularExpression clockPrefix(QStringLiteral("^\\*\\*[0-9]{1,2}(:[0-9]{2})?(am|pm)\\*\\* "));
  static const QRegularExpression speaker(QStringLiteral("^[^:\\n]{1,40}: "));
  const QRegularExpressionMatch m = clockPrefix.match(line);
  if (!m.hasMatch()) return line;
  QString rest = line.mid(m.capturedLength());
  if (const QRegularExpressionMatch s = speaker.match(rest); s.hasMatch()) rest = rest.mid(s.capturedLength());
  return m.captured(0) + rest;
}

// Gives the local time at minute resolution on a 12-hour clock, with a hyphen in place of a colon.
// 13:07 gives "<date> 1-07pm" and 0:30 gives "<date> 12-30am". tzset makes the current time-zone
// setting take effect.
QString DayMemory::noteStamp(double t) {
  ::tzset();
  const std::time_t secs = static_cast<std::time_t>(std::floor(t));
  std::tm p{};
  ::localtime_r(&secs, &p);
  const int hour12 = p.tm_hour % 12 == 0 ? 12 : p.tm_hour % 12;
  return QString::asprintf("%04d-%02d-%02d %d-%02d%s", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday, hour12, p.tm_min,
                           p.tm_hour < 12 ? "am" : "pm");
}

void DayMemory::purgeMeetings(const QString& root, double from, double to, const std::vector<DayLine>& gone) {
  if (gone.empty()) return;
  QSet<QString> keys;
  // Keys are built with no speaker and no source; noteKey would strip a speaker anyway.
  for (const DayLine& l : gone) keys.insert(noteKey(noteLine({l.t, l.text, std::nullopt, std::nullopt})));

  const QString meetings = root + QStringLiteral("/Meetings");
  if (!Files::within(root, meetings + QStringLiteral("/."))) return;  // a link out of the record is not its notes
  QStringList removed;
  for (const QString& name : candidateNotes(meetings, from, to))
    if (purgeNote(meetings + QLatin1Char('/') + name, keys) == NoteCut::removed) removed << name;
  // The index is left alone when no note was removed.
  if (!removed.isEmpty()) dropIndexRows(meetings + QStringLiteral("/index.jsonl"), removed, from, to);
}
