// Kept meetings: the audio in Saved/, the meeting note in Meetings/ and one
// row of Meetings/index.jsonl per start. The readers here are how the rest of
// the record learns what was kept, so the row's values are always strings.
#include "core/DayNames.h"
#include "core/Files.h"
#include "core/Graphemes.h"
#include "core/Json.h"
#include "core/JsonLines.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/PlatformJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Passed to Graphemes::left when a title becomes part of a note file name.
constexpr int noteTitleLength = 60;

QString indexPath(const QString& root) { return root + QStringLiteral("/Meetings/index.jsonl"); }
// Truncates toward zero, so 1700.9 gives "1700" and -2.5 gives "-2". indexRowStays compares rows
// against this exact form.
QString wholeSeconds(double t) { return QString::number(static_cast<qint64>(std::trunc(t))); }
// Reads the current errno, so it has to be called straight after the failing call.
QString lastError() { return QString::fromLocal8Bit(std::strerror(errno)); }

std::optional<QString> utf8(const QByteArray& bytes) {
  // With a stateless decoder, any invalid byte sequence gives nothing instead of replacement
  // characters.
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decode(bytes);
  if (decode.hasError()) return std::nullopt;
  return text;
}

// The index's non-empty lines; nothing when it cannot be read.
std::optional<QList<QByteArray>> indexLines(const QString& root) {
  const auto bytes = Files::read(indexPath(root));
  if (!bytes) return std::nullopt;
  QList<QByteArray> lines = bytes->split('\n');
  // Empty lines are removed, so callers never see blank rows.
  lines.removeAll(QByteArray());
  return lines;
}

// A row whose values are all strings, as the keep writes them.
std::optional<QJsonObject> stringRow(const QByteArray& line) {
  // A row with any non-string value is rejected. keptMeetingStarts and indexRowStays therefore
  // ignore rows whose times are JSON numbers.
  auto row = Json::decodeObject(line);
  if (!row) return std::nullopt;
  for (auto it = row->constBegin(); it != row->constEnd(); ++it)
    if (!it.value().isString()) return std::nullopt;
  return row;
}

bool plainNoteName(const QString& name) {
  return name.endsWith(QStringLiteral(".md")) && !name.contains(QLatin1Char('/'));
}

// The note's file name. A start that already has a row keeps the name its
// row gives; a name another start's row holds is never overwritten: the new
// note takes " (2)", " (3)", ... instead.
QString noteFileName(const QString& root, const DayConversation& c) {
  const qint64 start = static_cast<qint64>(std::trunc(c.from));
  QSet<QString> taken;
  // The first row whose whole-second start equals this conversation's start returns its name, so a
  // repeated keep overwrites the same note. Every other plain name is collected as taken.
  for (const QByteArray& line : indexLines(root).value_or(QList<QByteArray>{})) {
    const auto row = Json::decodeObject(line);
    if (!row) continue;
    const QJsonValue note = row->value(QStringLiteral("note"));
    if (!note.isString() || !plainNoteName(note.toString())) continue;
    const auto from = DayMemory::indexNumber(row->value(QStringLiteral("from")));
    if (from && static_cast<qint64>(std::trunc(*from)) == start) return note.toString();
    taken.insert(note.toString());
  }
  // For example "<date> 9-05am Standup".
  const QString base = DayMemory::noteStamp(c.from) + QLatin1Char(' ') + DayMemory::noteTitle(c.title);
  // When "base.md" and "base (2).md" are both taken, the result is "base (3).md".
  for (int n = 1;; ++n) {
    const QString name = n == 1 ? base + QStringLiteral(".md") : base + QStringLiteral(" (%1).md").arg(n);
    if (!taken.contains(name)) return name;
  }
}

// Creates the index when missing, appends the row after any torn line and
// syncs it to disk; the failure's text, or nothing.
std::optional<QString> appendRow(const QString& path, const QByteArray& row) {
  const QByteArray name = QFile::encodeName(path);
  // Mode 0600 applies only when the file is created here. An existing index keeps its mode.
  if (!QFileInfo::exists(path)) {
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made < 0) return QStringLiteral("creating Meetings/index");
    ::close(made);
  }
  // JsonLines::appendEncoded writes by path. This separate descriptor is held only so the file can
  // be fsynced after that write.
  const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return QStringLiteral("opening Meetings/index");
  std::optional<QString> failure;
  // The failure text includes strerror, which is only meaningful when one of these calls set
  // errno.
  if (!JsonLines::appendEncoded(path, {row}) || ::fsync(fd) != 0)
    failure = QStringLiteral("appending to Meetings/index: ") + lastError();
  ::close(fd);
  return failure;
}

// Recorded audio is cut from the record into Saved, and then the splitClip hook runs if one is
// set. Imported audio is copied to Saved as the segment name plus its lower-cased extension.
bool keepAudio(const DayConversation& c, const QString& root, const std::optional<QString>& importedAudio) {
  const QString saved = root + QStringLiteral("/Saved");
  Files::ensurePrivateDir(saved);
  if (!importedAudio) {
    if (!DayMemory::clipAudio(root, c.from, c.to, saved)) return false;
    if (DayMemory::splitClip) DayMemory::splitClip(root, c.from, c.to);
    return true;
  }
  const QString ext = QFileInfo(*importedAudio).suffix().toLower();
  DayMemory::adoptOlderClip(saved, root, c.from, ext);
  const QString dest = saved + QLatin1Char('/') + DayMemory::segmentName(c.from) + QLatin1Char('.') + ext;
  if (QFileInfo::exists(dest)) return true;  // a retry copies nothing
  QFile source(*importedAudio);
  if (!source.copy(dest)) {
    DayMemory::noteKeepFailure(QStringLiteral("copying the imported audio: ") + source.errorString());
    return false;
  }
  // Only the owner may read or write the copy.
  QFile::setPermissions(dest, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return true;
}

// Moves a file into the trash unless the trash already holds that name.
bool toTrash(const QString& from, const QString& trash, const QString& name) {
  // Refuses to replace an existing file in the trash, and also returns false when rename fails.
  const QString to = trash + QLatin1Char('/') + name;
  if (QFileInfo::exists(to)) return false;
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A note counts as an iPhone keep when any of its lines begins "Kept on iPhone". An unreadable
// file or invalid UTF-8 gives false.
bool keptOnIPhone(const QString& path) {
  const auto bytes = Files::read(path);
  if (!bytes) return false;
  const auto text = utf8(*bytes);
  if (!text) return false;
  const QStringList lines = text->split(QLatin1Char('\n'));
  return std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith(QStringLiteral("Kept on iPhone")); });
}
}  // namespace

// Empty until something assigns it. keepAudio calls it only when it is set.
std::function<void(const QString&, double, double)> DayMemory::splitClip;

QString DayMemory::noteTitle(const QString& title) {
  static const QRegularExpression separators(QStringLiteral("[/:\\\\]"));
  QString name = title;
  name.replace(separators, QStringLiteral("-"));
  return Graphemes::left(name, noteTitleLength);
}

QString DayMemory::meetingNoteText(const DayConversation& c) {
  // The title and the date line are the first two paragraphs. purgeNote keeps exactly these when
  // it trims a note.
  QString md = QStringLiteral("# ") + c.title + QStringLiteral("\n\n") + longDay(dayName(c.from)) +
               QStringLiteral(", ") + clock(c.from) + QStringLiteral(" to ") + clock(c.to) + QStringLiteral("\n\n");
  if (!c.summary.isEmpty()) md += c.summary + QStringLiteral("\n\n");
  QStringList lines;
  for (const DayLine& l : c.lines) lines << noteLine(l);
  return md + QStringLiteral("## Transcript\n\n") + lines.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

QMap<QString, QString> DayMemory::meetingIndexRow(const DayConversation& c, const std::optional<QString>& kind,
                                                  const std::optional<QString>& note) {
  // Every value is a string, and from and to are whole seconds. kind and note are added only when
  // they are non-empty.
  QMap<QString, QString> row{{QStringLiteral("day"), dayName(c.from)},
                             {QStringLiteral("from"), wholeSeconds(c.from)},
                             {QStringLiteral("to"), wholeSeconds(c.to)},
                             {QStringLiteral("title"), c.title}};
  if (kind && !kind->isEmpty()) row.insert(QStringLiteral("kind"), *kind);
  if (note && !note->isEmpty()) row.insert(QStringLiteral("note"), *note);
  return row;
}

bool DayMemory::keepAsMeeting(const DayConversation& c, const QString& root, const std::optional<QString>& importedAudio,
                              const std::optional<QString>& kind) {
  // When the audio cannot be kept, no note or row is written.
  if (!keepAudio(c, root, importedAudio)) return false;

  Files::ensurePrivateDir(root + QStringLiteral("/Meetings"));
  const QString note = noteFileName(root, c);
  if (!Files::writeAtomically(root + QStringLiteral("/Meetings/") + note, meetingNoteText(c).toUtf8())) {
    noteKeepFailure(QStringLiteral("writing the meeting note: ") + lastError());
    return false;
  }

  // The row is appended only when no string row for this day already has the same whole-second
  // start. A retried keep rewrites the note but adds no second row.
  const std::vector<qint64> starts = keptMeetingStarts(root, dayName(c.from));
  if (std::find(starts.begin(), starts.end(), static_cast<qint64>(std::trunc(c.from))) != starts.end()) return true;

  QJsonObject row;
  const QMap<QString, QString> values = meetingIndexRow(c, kind, note);
  // Copies the sorted map into a JSON object that PlatformJson encodes.
  for (auto it = values.constBegin(); it != values.constEnd(); ++it) row.insert(it.key(), it.value());
  if (const auto failure = appendRow(indexPath(root), PlatformJson::encode(row))) {
    noteKeepFailure(*failure);
    return false;
  }
  return true;
}

// ---- Readers ------------------------------------------------------------------------

std::optional<double> DayMemory::indexNumber(const QJsonValue& value) {
  // Accepts JSON numbers and numeric strings after trimming, so " 1700 " gives 1700. Anything else
  // gives nothing.
  if (value.isDouble()) return value.toDouble();
  if (!value.isString()) return std::nullopt;
  bool ok = false;
  const double d = value.toString().trimmed().toDouble(&ok);
  return ok ? std::optional<double>(d) : std::nullopt;
}

// Keeps rows of the given day whose from and to are numbers accepted by DayNames::readable. A
// title that is not a string becomes "Meeting".
std::vector<DayMemory::KeptMeeting> DayMemory::keptMeetings(const QString& root, const QString& day) {
  std::vector<KeptMeeting> out;
  for (const QByteArray& line : indexLines(root).value_or(QList<QByteArray>{})) {
    const auto row = Json::decodeObject(line);
    if (!row || row->value(QStringLiteral("day")).toString() != day) continue;
    const auto from = indexNumber(row->value(QStringLiteral("from")));
    const auto to = indexNumber(row->value(QStringLiteral("to")));
    if (!from || !to || !DayNames::readable(*from) || !DayNames::readable(*to)) continue;
    const QJsonValue title = row->value(QStringLiteral("title"));
    out.push_back({*from, *to, title.isString() ? title.toString() : QStringLiteral("Meeting")});
  }
  return out;
}

std::vector<qint64> DayMemory::keptMeetingStarts(const QString& root, const QString& day) {
  std::vector<qint64> out;
  for (const QByteArray& line : indexLines(root).value_or(QList<QByteArray>{})) {
    const auto row = stringRow(line);
    if (!row || row->value(QStringLiteral("day")).toString() != day) continue;
    bool ok = false;
    // toLongLong rejects "1700.5", so such a row adds no start.
    const qint64 from = row->value(QStringLiteral("from")).toString().toLongLong(&ok);
    if (ok) out.push_back(from);
  }
  return out;
}

std::optional<std::vector<DayMemory::Span>> DayMemory::keptMeetingSpans(const QString& root) {
  const QString path = indexPath(root);
  // A missing index means there are no kept meetings. This is different from an unreadable index,
  // which gives nothing.
  if (!QFileInfo::exists(path)) return std::vector<Span>{};
  const auto bytes = Files::read(path);
  if (!bytes) return std::nullopt;
  const auto text = utf8(*bytes);
  if (!text) return std::nullopt;
  std::vector<Span> out;
  static const QRegularExpression blanks(QStringLiteral("^[ \\t]*$"));
  for (const QString& line : text->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // Lines made only of spaces or tabs are skipped.
    if (blanks.match(line).hasMatch()) continue;
    const auto row = Json::decodeObject(line.toUtf8());
    // A single bad line, a missing time, or a start after its end (a NaN also fails the
    // comparison) makes the whole result nothing rather than a partial list.
    if (!row) return std::nullopt;
    const auto from = indexNumber(row->value(QStringLiteral("from")));
    const auto to = indexNumber(row->value(QStringLiteral("to")));
    if (!from || !to || !(*from <= *to)) return std::nullopt;
    out.push_back({*from, *to});
  }
  return out;
}

// ---- Taking back an iPhone keep -------------------------------------------------------

bool DayMemory::indexRowStays(const QByteArray& line, double from) {
  // A row is dropped only when it is all strings and its from equals wholeSeconds(from). A t of
  // 1700.7 drops the row "1700". Non-string rows, and rows without a from, stay.
  const auto row = stringRow(line);
  if (!row || !row->contains(QStringLiteral("from"))) return true;
  return row->value(QStringLiteral("from")).toString() != wholeSeconds(from);
}

QStringList DayMemory::retractIPhoneKeep(double t, const QString& root) {
  const QString meetings = root + QStringLiteral("/Meetings");
  // The notes of t's minute that are marked as iPhone keeps go to .trash, and then Saved entries
  // starting within half a second of floor(t) follow them. Finally, the index rows with that start
  // are dropped. The names that were moved are returned.
  const QString stamp = noteStamp(t) + QLatin1Char(' ');
  QStringList notes;
  for (const QString& name : QDir(meetings).entryList(QDir::Files | QDir::Hidden, QDir::Name))
    if (name.startsWith(stamp) && name.endsWith(QStringLiteral(".md")) && keptOnIPhone(meetings + QLatin1Char('/') + name))
      notes << name;
  // A keep made here at the same minute is never taken back.
  if (notes.isEmpty()) return {};

  const QString trash = root + QStringLiteral("/.trash");
  Files::ensurePrivateDir(trash);
  QStringList moved;
  for (const QString& name : notes)
    if (toTrash(meetings + QLatin1Char('/') + name, trash, name)) moved << name;
  const QString saved = root + QStringLiteral("/Saved");
  const double start = std::floor(t);
  // Directories and hidden entries are included, so a matching folder is moved too.
  for (const QString& name : QDir(saved).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
    const auto s = segmentStart(name);
    if (s && std::fabs(*s - start) < 0.5 && toTrash(saved + QLatin1Char('/') + name, trash, name)) moved << name;
  }

  const auto lines = indexLines(root);
  // When the index cannot be read, the files stay moved and the rows stay as they are.
  if (!lines) return moved;
  QByteArray kept;
  bool dropped = false;
  for (const QByteArray& line : *lines) {
    if (indexRowStays(line, t)) kept += line + '\n';
    else dropped = true;
  }
  // The index is rewritten only when a row was actually dropped.
  if (dropped) Files::writeAtomically(indexPath(root), kept);
  return moved;
}
