/*
 * Builds the console's account, recent-recording and status values from hooks and the file system.
 * The costly ones are cached in the shared ConsoleCaches, timestamped on the injected monotonic
 * clock. currentSlowReads rebuilds the recent list, permissions and account unless its 5 s cache
 * is fresh, and gets the account through currentAccountReads, whose own 10 s cache lets a fresh
 * slow read reuse it. The read counters grow only on an actual rebuild, which lets callers observe
 * caching; absent hooks fall back to fixed defaults.
 */
#include "app/ConsoleReads.h"

#include "core/Files.h"
#include "core/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <algorithm>

ConsoleReads::ConsoleReads(const Clock& clock, QString home, ConsoleCaches& caches, Hooks hooks)
    : clock_(clock), home_(std::move(home)), caches_(caches), hooks_(std::move(hooks)) {}

QString ConsoleReads::sizeText(qint64 bytes) {
  const double mib = static_cast<double>(bytes) / 1048576.0;
  // Whole megabytes from 1 MiB up, otherwise whole kilobytes: 3,000,000 bytes gives "3 MB" and 500
  // bytes gives "0 KB".
  if (mib >= 1) return QString::asprintf("%.0f MB", mib);
  return QString::asprintf("%.0f KB", static_cast<double>(bytes) / 1024.0);
}

QString ConsoleReads::freeText(qint64 bytes) {
  const double gb = static_cast<double>(bytes) / 1e9;
  // Decimal gigabytes, with one decimal below 100 GB: 52,340,000,000 bytes gives "52.3 GB" and
  // 250e9 gives "250 GB".
  return gb >= 100 ? QString::asprintf("%.0f GB", gb) : QString::asprintf("%.1f GB", gb);
}

QString ConsoleReads::stampText(const QDateTime& when) {
  // "EEE MMM d, h:mm a" with lower-case am and pm.
  const int hour = when.time().hour();
  // Converts hours 0 to 23 to a 12-hour clock: hour 0 shows 12 am, 12 shows 12 pm and 13 shows 1
  // pm. Minutes are padded to two digits.
  return QLocale().toString(when.date(), QStringLiteral("ddd MMM d")) +
         QStringLiteral(", %1:%2 %3")
             .arg(hour % 12 == 0 ? 12 : hour % 12)
             .arg(when.time().minute(), 2, 10, QLatin1Char('0'))
             .arg(hour < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QString ConsoleReads::lightRecorderText(bool active, int waiting) {
  if (!active) return {};
  if (waiting < 1) return QStringLiteral("On battery now.");
  // The plural s is added for any count other than 1.
  return QStringLiteral("On battery now: %1 line%2 for Remember wait for the charger.")
      .arg(waiting)
      .arg(waiting == 1 ? QString() : QStringLiteral("s"));
}

std::vector<RecentRow> ConsoleReads::recent() const {
  const QString root = hooks_.outputDir();
  std::vector<RecentRow> rows;
  for (const RecentRecordings::File& file : recordings_.newest(root, recentCount)) {
    // file.modified is in seconds and is converted to milliseconds for QDateTime.
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(file.modified * 1000.0));
    RecentRow row;
    row[QStringLiteral("name")] = file.name;
    row[QStringLiteral("path")] = file.path;
    row[QStringLiteral("when")] = stampText(modified);
    row[QStringLiteral("meta")] = sizeText(file.size);
    row[QStringLiteral("kept")] = file.kept ? QStringLiteral("1") : QStringLiteral("0");
    QString title, who;
    // Title and who come from the "ai" object of the recording's note under .organized. A missing
    // or unparsable note, or no ai object, leaves both empty.
    if (const auto note = Files::read(root + QStringLiteral("/.organized/") + file.name + QStringLiteral(".json"))) {
      const QJsonValue ai = Json::decodeObject(*note).value_or(QJsonObject()).value(QStringLiteral("ai"));
      if (ai.isObject()) {
        title = ai.toObject().value(QStringLiteral("title")).toString();
        who = ai.toObject().value(QStringLiteral("who_with")).toString();
      }
    }
    row[QStringLiteral("title")] = title;
    row[QStringLiteral("who")] = who;
    rows.push_back(row);
  }
  return rows;
}

QJsonObject ConsoleReads::accountStateForUI() const {
  return QJsonObject{{QStringLiteral("signedIn"), hooks_.signedIn ? hooks_.signedIn() : false},
                     {QStringLiteral("email"), hooks_.email ? hooks_.email() : QString()},
                     {QStringLiteral("error"), hooks_.accountError ? hooks_.accountError() : QString()}};
}

QJsonObject ConsoleReads::currentAccountReads() {
  const double now = clock_.uptime();
  // The cache serves only while it is younger than 10 s; the counter and timestamp change only on
  // a rebuild.
  if (caches_.accountReads && now - caches_.accountReadsAt < accountReadTTL) return *caches_.accountReads;
  ++accountReadCount_;
  caches_.accountReads = QJsonObject{{QStringLiteral("account"), accountStateForUI()}};
  caches_.accountReadsAt = now;
  return *caches_.accountReads;
}

QJsonObject ConsoleReads::currentSlowReads(bool fresh) {
  const double now = clock_.uptime();
  // fresh skips the cache lookup but still stores its result, so the next non-fresh call within 5
  // s reuses it.
  if (!fresh && caches_.slowReads && now - caches_.slowReadsAt < slowReadTTL) return *caches_.slowReads;
  ++slowReadCount_;
  const QJsonObject account = currentAccountReads();
  QJsonArray recentRows;
  for (const RecentRow& row : recent()) {
    QJsonObject o;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) o.insert(it.key(), it.value());
    recentRows.append(o);
  }
  const QJsonValue accountRow = account.value(QStringLiteral("account"));
  // Without their hooks, both permissions read as granted. An account value that is not an object
  // becomes an empty object.
  caches_.slowReads = QJsonObject{
      {QStringLiteral("recent"), recentRows},
      {QStringLiteral("screenRecordingGranted"), hooks_.screenRecordingGranted ? hooks_.screenRecordingGranted() : true},
      {QStringLiteral("micAuth"), hooks_.micAuth ? hooks_.micAuth() : QStringLiteral("granted")},
      {QStringLiteral("account"), accountRow.isObject() ? accountRow : QJsonValue(QJsonObject())}};
  caches_.slowReadsAt = now;
  return *caches_.slowReads;
}

QString ConsoleReads::displayPath(const QString& path) const {
  if (path.isEmpty()) return {};
  // A prefix match: with home /Users/a, /Users/a/Music becomes ~/Music.
  if (!home_.isEmpty() && path.startsWith(home_)) return QStringLiteral("~") + path.mid(home_.size());
  return path;
}

QString ConsoleReads::diskFreeHuman() const {
  const QStorageInfo volume(home_);
  // An invalid volume or a negative free count gives an empty string.
  if (!volume.isValid() || volume.bytesAvailable() < 0) return {};
  return freeText(volume.bytesAvailable());
}

QString ConsoleReads::lightRecorderStatus() const {
  const bool active = hooks_.lightRecorderActive && hooks_.lightRecorderActive();
  // rememberWaiting is asked only when the recorder is active.
  return lightRecorderText(active, active && hooks_.rememberWaiting ? hooks_.rememberWaiting() : 0);
}
