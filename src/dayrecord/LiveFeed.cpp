// The live feed: each taken line as one row in the day's live.ndjson, in the
// layout of the prompter's call folders (a whole day as one "Always On" call).
#include "core/Files.h"
#include "core/Json.h"
#include "core/JsonLines.h"
#include "core/Log.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/PlatformJson.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

QJsonObject DayMemory::liveRow(const DayLine& line, bool retag, const std::optional<QString>& label, double now) {
  // An explicit label wins. Otherwise a line with no speaker is ROOM, "You" is ME, and any other
  // speaker is THEM.
  QString tag;
  if (label) tag = *label;
  else if (!line.who) tag = QStringLiteral("ROOM");
  else if (*line.who == QStringLiteral("You")) tag = QStringLiteral("ME");
  else tag = QStringLiteral("THEM");
  // The id is the line time in seconds with three decimals, so t = 12.5 gives "ao-12.500". Both
  // epoch fields turn seconds into milliseconds.
  QJsonObject row{{QStringLiteral("id"), QString::asprintf("ao-%.3f", line.t)},
                  {QStringLiteral("line"), tag + QStringLiteral(": ") + line.text},
                  {QStringLiteral("endEpochMs"), line.t * 1000.0},
                  {QStringLiteral("arrivedEpochMs"), now * 1000.0}};
  // The retag key is present only when set; it is never written as false.
  if (retag) row.insert(QStringLiteral("retag"), true);
  return row;
}

void DayMemory::appendLive(const QString& dir, const DayLine& line, bool retag, const std::optional<QString>& label,
                           double now) {
  if (dir.isEmpty()) return;
  // The file is chosen by the line's own day, not by now, so a late line lands in the day it was
  // spoken.
  JsonLines::appendEncoded(liveFile(dir, dayName(line.t)), {PlatformJson::encode(liveRow(line, retag, label, now))});
}

bool DayMemory::ensureLiveFile(const QString& dir, const QString& day) {
  const QString path = liveFile(dir, day);
  // Returns false both here and when creation fails below; it is true only when this call made the
  // file.
  if (QFileInfo::exists(path)) return false;
  Files::ensurePrivateDir(QFileInfo(path).absolutePath());
  // Exclusive create: a row appended a moment ago is never emptied.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool DayMemory::ensureTodaysLiveFile() {
  if (liveCallsDir.isEmpty()) return false;
  const QString day = today();
  if (!ensureLiveFile(liveCallsDir, day)) return false;
  // Logs only on the call that actually created the file.
  NSLog("Quillon: live feed: started today's live.ndjson (%@)", day);
  return true;
}

void DayMemory::rewriteLive(const QString& dir, double from, double to) {
  if (dir.isEmpty()) return;
  // Each day that touchedDays reports for the span is rewritten in its own file.
  for (const QString& day : touchedDays(from, to)) rewriteLiveFile(liveFile(dir, day), from, to);
}

bool DayMemory::rewriteLiveFile(const QString& path, double from, double to) {
  const auto bytes = Files::read(path);
  if (!bytes) return true;  // nothing there, or nothing readable to keep
  QByteArray kept;
  for (const QByteArray& piece : bytes->split('\n')) {
    if (piece.isEmpty()) continue;
    if (auto row = Json::decodeObject(piece)) {
      const QJsonValue end = row->value(QStringLiteral("endEpochMs"));
      // Rows whose end falls in [from, to] seconds, both ends included, are dropped. A piece that
      // is not a JSON object, or has no numeric endEpochMs, is kept as it was, and blank lines are
      // not kept.
      if (end.isDouble() && end.toDouble() / 1000.0 >= from && end.toDouble() / 1000.0 <= to) continue;
    }
    kept.append(piece);
    kept.append('\n');
  }
  // An unchanged size leaves the file alone. Otherwise it is replaced atomically, and only a
  // failed write returns false.
  return kept.size() == bytes->size() || Files::writeAtomically(path, kept);
}

void DayMemory::liveFileSelftest(const CheckReport& report, const QString& tempDir) {
  // The temporary directory and everything the checks create are removed when work goes out of
  // scope.
  const QTemporaryDir work(tempDir + QStringLiteral("/livefile-selftest-XXXXXX"));
  const QString dir = work.path();

  const bool made = ensureLiveFile(dir, QStringLiteral("2026-11-18"));
  report(made && QFileInfo::exists(dir + QStringLiteral("/2026-11-18 000000 Always On/live.ndjson")),
         QStringLiteral("live feed: the new day's live.ndjson is created before any line (midnight rollover)"));

  const QString first = liveFile(dir, QStringLiteral("2026-11-18"));
  Files::writeAtomically(first, QByteArrayLiteral("{\"line\":\"ME: hello\"}\n"));
  // A second ensure on a day whose file already holds a row must return false and leave that row
  // in place.
  const bool again = ensureLiveFile(dir, QStringLiteral("2026-11-18"));
  report(!again && Files::read(first).value_or(QByteArray()).contains("hello"),
         QStringLiteral("decoy: a day file that already has lines is never truncated"));

  const bool next = ensureLiveFile(dir, QStringLiteral("2026-11-19"));
  report(next && QFileInfo::exists(dir + QStringLiteral("/2026-11-19 000000 Always On/live.ndjson")),
         QStringLiteral("live feed: the day after gets its own file (yesterday's is never reused)"));

}
