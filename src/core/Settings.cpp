/*
 * Keeps per-user settings as JSON files. Each UserDefaults reads its file once when built and
 * holds the values in memory under one mutex. Each change first merges any outside edit, then
 * rewrites the whole file. A stamp of size, modification time and inode tells whether someone else
 * wrote the file. changed_ lists this process's own keys so the merge keeps them on top. Batches
 * put off the write until the outermost one ends. SettingsStore creates one instance per suite
 * file and keeps it.
 */
#include "core/Settings.h"

#include "core/Bundle.h"
#include "core/Files.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/SettingsSalvage.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <sys/stat.h>

namespace {
// The leading integer of a text, as the platform's integer reading of a string.
qint64 leadingInteger(const QString& s) {
  const QString t = s.trimmed();
  qsizetype end = 0;
  // An optional sign, then digits: " 42px" gives 42 and "-7.9" gives -7. A lone sign, no digits,
  // or a number too large for qint64 fails to convert and gives 0.
  if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+'))) ++end;
  while (end < t.size() && t[end].isDigit()) ++end;
  bool ok = false;
  const qint64 v = t.left(end).toLongLong(&ok);
  return ok ? v : 0;
}

// A text reads as true when it starts with Y, y, T, t or a digit 1-9.
bool textTruth(const QString& s) {
  const QString t = s.trimmed();
  if (t.isEmpty()) return false;
  const QChar c = t.front();
  // So "0", "no" and "false" read false, while "10" and "yes" read true.
  return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t') ||
         (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}
}  // namespace

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) {
  std::lock_guard<std::mutex> guard(lock_);
  values_ = readFileLocked();
  stamp_ = stampNow();
  // When the file could not be parsed and was renamed aside, rewrite_ is set, and the salvaged
  // values are written at once to the now free path.
  if (rewrite_) writeLocked();
}

UserDefaults::Stamp UserDefaults::stampNow() const {
  struct stat st {};
  // An empty path or a missing file gives the default stamp, so "never created" and "deleted
  // since" compare equal.
  if (path_.isEmpty() || ::stat(QFile::encodeName(path_).constData(), &st) != 0) return {};
  return {true, static_cast<qint64>(st.st_size), static_cast<qint64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
          static_cast<quint64>(st.st_ino)};
}

// The file's values. One that does not parse is renamed aside and what can
// still be read from it is taken.
QJsonObject UserDefaults::readFileLocked() {
  const std::optional<QByteArray> bytes = path_.isEmpty() ? std::nullopt : Files::read(path_);
  // A missing file, or one holding only whitespace, reads as empty and is not renamed aside.
  if (!bytes || bytes->trimmed().isEmpty()) return {};
  if (auto obj = Json::decodeObject(*bytes)) return *obj;
  const QJsonObject readable = SettingsSalvage::readable(*bytes);
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = path_ + QStringLiteral(".unreadable-") + stamp;
  // Example: when "<path>.unreadable-<stamp>" exists, "-2" is tried after the stamp, then "-3",
  // until a name is free.
  for (int n = 2; QFileInfo::exists(aside); ++n) aside = path_ + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
  // rewrite_ is set only after a successful rename, so the salvage is written back only to a path
  // that no longer holds the unreadable text.
  if (QFile::rename(path_, aside)) {
    keptAside_ = aside;
    rewrite_ = true;
    NSLog("Quillon: settings: %@ could not be read; kept it as %@ and took the %d setting(s) that could still be read",
          path_, QFileInfo(aside).fileName(), static_cast<long long>(readable.size()));
  } else {
    NSLog("Quillon: settings: %@ could not be read, nor kept aside; it is left as it is", path_);
  }
  return readable;
}

// Someone else wrote the file since it was last read or written here: their
// values, with this process's own changes since then on top.
void UserDefaults::mergeFromDiskLocked() {
  // An unchanged stamp means nothing new on disk, so the in-memory values stand.
  if (stampNow() == stamp_) return;
  QJsonObject merged = readFileLocked();
  // Keys changed here win. Example: disk now holds a=1 and b=2, and this process set b=5 and
  // removed c; the merge is a=1, b=5, with no c.
  for (const QString& key : changed_) {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) merged.remove(key);
    else merged.insert(key, *it);
  }
  // outsideChange_ stays set until refreshFromDisk reports and clears it, so a change taken in
  // during a save is still reported later.
  if (merged != values_) outsideChange_ = true;
  values_ = merged;
  stamp_ = stampNow();
}

bool UserDefaults::refreshFromDisk() {
  std::lock_guard<std::mutex> guard(lock_);
  mergeFromDiskLocked();
  if (rewrite_) writeLocked();
  return std::exchange(outsideChange_, false);
}

std::optional<QString> UserDefaults::takeKeptAside() {
  std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(keptAside_, std::nullopt);
}

bool UserDefaults::contains(const QString& key) const {
  std::lock_guard<std::mutex> guard(lock_);
  return values_.contains(key);
}

std::optional<QJsonValue> UserDefaults::object(const QString& key) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = values_.constFind(key);
  if (it == values_.constEnd()) return std::nullopt;
  return *it;
}

bool UserDefaults::boolForKey(const QString& key) const {
  const auto v = object(key);
  if (!v) return false;
  if (v->isBool()) return v->toBool();
  if (v->isDouble()) return v->toDouble() != 0;
  if (v->isString()) return textTruth(v->toString());
  return false;
}

qint64 UserDefaults::integerForKey(const QString& key) const {
  const auto v = object(key);
  if (!v) return 0;
  if (v->isBool()) return v->toBool() ? 1 : 0;
  // A double is truncated toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (v->isDouble()) return static_cast<qint64>(v->toDouble());
  if (v->isString()) return leadingInteger(v->toString());
  return 0;
}

double UserDefaults::doubleForKey(const QString& key) const {
  const auto v = object(key);
  if (!v) return 0;
  if (v->isBool()) return v->toBool() ? 1 : 0;
  if (v->isDouble()) return v->toDouble();
  if (v->isString()) return v->toString().trimmed().toDouble();
  return 0;
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
  const auto v = object(key);
  if (!v) return std::nullopt;
  if (v->isString()) return v->toString();
  // Seventeen significant digits read back as the same double; 0.1 gives "0.10000000000000001".
  // Booleans give nothing.
  if (v->isDouble()) return QString::number(v->toDouble(), 'g', 17);
  return std::nullopt;
}

std::optional<bool> UserDefaults::storedBool(const QString& key) const {
  const auto v = object(key);
  if (!v || !v->isBool()) return std::nullopt;
  return v->toBool();
}

std::optional<qint64> UserDefaults::storedInteger(const QString& key) const {
  const auto v = object(key);
  if (!v || !v->isDouble()) return std::nullopt;
  const double d = v->toDouble();
  // Only a whole, finite number counts: 3.0 gives 3, while 3.5 or infinity gives nothing.
  if (d != std::floor(d) || std::isinf(d)) return std::nullopt;
  return static_cast<qint64>(d);
}

void UserDefaults::set(const QString& key, const QJsonValue& value) {
  if (value.isNull() || value.isUndefined()) {
    remove(key);
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  // Writing back what is already there changes nothing (and must not undo a hand edit).
  const auto it = values_.constFind(key);
  if (it != values_.constEnd() && *it == value) return;
  values_.insert(key, value);
  // Marking the key makes a later merge keep this value over whatever the file holds.
  changed_.insert(key);
  saveLocked();
}

void UserDefaults::remove(const QString& key) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!values_.contains(key)) return;
  values_.remove(key);
  changed_.insert(key);
  saveLocked();
}

QJsonObject UserDefaults::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  return values_;
}

void UserDefaults::saveLocked() {
  // Inside a batch only dirty_ is set; the outermost Batch's destructor does the save.
  if (batchDepth_ > 0) {
    dirty_ = true;
    return;
  }
  dirty_ = false;
  // Merging first keeps a hand edit made since the last read, except for the keys changed here.
  mergeFromDiskLocked();
  writeLocked();
}

void UserDefaults::writeLocked() {
  rewrite_ = false;
  // On failure changed_ and stamp_ are left as they were, so the next save merges again and still
  // puts these keys on top.
  if (!Files::writeAtomically(path_, Json::encodePretty(values_))) {
    NSLog("Quillon: settings: could not write %@", path_);
    return;
  }
  changed_.clear();
  stamp_ = stampNow();
}

UserDefaults::Batch::Batch(UserDefaults& d) : d_(d) {
  std::lock_guard<std::mutex> guard(d_.lock_);
  ++d_.batchDepth_;
}

UserDefaults::Batch::~Batch() {
  std::lock_guard<std::mutex> guard(d_.lock_);
  // Only the end of the outermost batch writes, and only when some change was held back.
  if (--d_.batchDepth_ == 0 && d_.dirty_) d_.saveLocked();
}

SettingsStore::SettingsStore(QString folder) : folder_(std::move(folder)) {}

UserDefaults& SettingsStore::standard() { return suite(Bundle::id()); }

UserDefaults& SettingsStore::suite(const QString& name) {
  std::lock_guard<std::mutex> guard(lock_);
  // The first request for a name creates its instance. Entries are never removed here, so the
  // returned reference stays valid as long as the store lives.
  auto& slot = suites_[name];
  if (!slot) {
    // A suite name is a file name here; keep it to one path component.
    QString safe = name;
    // Example: "a/b" becomes "a_b.json" and ".x" becomes "_.x.json", so a name cannot leave the
    // folder or make a hidden file.
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (safe.startsWith(QLatin1Char('.'))) safe.prepend(QLatin1Char('_'));
    slot = std::make_unique<UserDefaults>(folder_ + QLatin1Char('/') + safe + QStringLiteral(".json"));
  }
  return *slot;
}
