/*
 * Carries out the zone renames on the disk and keeps the rename record. files lists the
 * segment-named entries and reads their births through a Disk. apply makes the planned moves in
 * two rounds through Disk.rename, so that no move lands on an existing file. recover finishes
 * temporary names left by an interrupted apply, and whereNow uses file numbers to find where
 * recorded files stand now. saveRecord and loadRecord keep a Record as JSON rows of strings;
 * loading drops the rows that have the wrong shape.
 */
#include "segments/ZoneDisk.h"

#include "core/FileMoves.h"
#include "core/Files.h"
#include "core/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using namespace SegmentZones;

// Encodes the path with Qt's file-name encoding for the system calls.
QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Unlike Disk.rename, this POSIX rename replaces an existing target in one step.
bool replaceFile(const QString& from, const QString& to) {
  return ::rename(native(from).constData(), native(to).constData()) == 0;
}

bool olderFormName(const QString& name) { return split(name).has_value(); }

QJsonArray textRows(const std::vector<QStringList>& rows) {
  QJsonArray out;
  for (const QStringList& row : rows) out.append(QJsonArray::fromStringList(row));
  return out;
}

// An array of arrays of texts; nothing when the value has another shape.
std::optional<std::vector<QStringList>> readTextRows(const QJsonValue& value) {
  if (!value.isArray()) return std::nullopt;
  std::vector<QStringList> rows;
  for (const QJsonValue& row : value.toArray()) {
    if (!row.isArray()) return std::nullopt;
    QStringList texts;
    for (const QJsonValue& v : row.toArray()) {
      if (!v.isString()) return std::nullopt;
      texts << v.toString();
    }
    rows.push_back(texts);
  }
  return rows;
}
}  // namespace

namespace SegmentZones {
const Disk& Disk::real() {
  static const Disk disk{Files::birthTime, Files::renameNoReplace, replaceFile};
  return disk;
}

void RecordedBirths::record(const QString& path, double birth) {
  // Births are keyed by inode, so a recorded birth stays with the file through renames. A path
  // that cannot be stat'd records nothing.
  if (const auto id = fileID(path)) births_->insert(*id, birth);
}

Disk RecordedBirths::disk() const {
  Disk d = Disk::real();
  // The lambda holds the shared map, so births recorded after this Disk is made are still seen
  // through it.
  d.birth = [births = births_](const QString& path) -> std::optional<double> {
    if (const auto id = fileID(path); id && births->contains(*id)) return births->value(*id);
    return Files::birthTime(path);
  };
  return d;
}

QString join(const QString& folder, const QString& name) {
  // An empty name gives the folder itself, and a trailing slash on the folder is not doubled.
  if (name.isEmpty()) return folder;
  if (folder.endsWith(QLatin1Char('/'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

std::optional<QStringList> listNames(const QString& folder) {
  DIR* dir = ::opendir(native(folder).constData());
  if (!dir) return std::nullopt;
  QStringList names;
  // readdir gives no set order, hence the sort below. Dot names other than "." and ".." are kept,
  // temporary ones included.
  while (const dirent* e = ::readdir(dir)) {
    const QString name = QFile::decodeName(e->d_name);
    if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<File> files(const QString& folder, const Disk& disk) {
  std::vector<File> out;
  for (const QString& name : listNames(folder).value_or(QStringList())) {
    // ".stale" anywhere in the name excludes it, which covers the numbered ".stale-N" variants
    // too.
    if (name.contains(QLatin1String(".stale"))) continue;
    if (olderFormName(name)) {
      if (const auto born = disk.birth(join(folder, name))) out.push_back({name, *born});
    } else if (splitOffset(name)) {
      out.push_back({name, 0});
    }
  }
  return out;
}

std::optional<quint64> fileID(const QString& path) {
  struct stat st {};
  // lstat gives a link's own inode, not its target's.
  if (::lstat(native(path).constData(), &st) != 0) return std::nullopt;
  return static_cast<quint64>(st.st_ino);
}

QString asideName(const QString& path) {
  // For example, if "x.json.stale" exists, "x.json.stale-2" is tried next, then "-3", and so on.
  const QString first = path + QStringLiteral(".stale");
  if (!entryExists(first)) return first;
  for (int n = 2;; ++n) {
    const QString next = path + QStringLiteral(".stale-") + QString::number(n);
    if (!entryExists(next)) return next;
  }
}

std::vector<Move> apply(const std::vector<Move>& moves, const QString& folder, const Log& log, const Disk& disk) {
  QSet<QString> leaving;
  for (const Move& m : moves) leaving.insert(m.from);
  std::vector<bool> done(moves.size(), false);
  std::vector<size_t> away;
  // A new name that no moving file leaves takes one rename; the files of a
  // chain or a swap all leave their names before any takes a new one.
  for (size_t i = 0; i < moves.size(); ++i) {
    const Move& m = moves[i];
    // A move is direct when no other move leaves its target. For a swap a→b, b→a, both targets are
    // leaving, so a first becomes ".tzmove-b" and b becomes ".tzmove-a", and the second round puts
    // them in place.
    const bool direct = !leaving.contains(m.to);
    QString why;
    if (disk.rename(join(folder, m.from), join(folder, (direct ? QString() : tmpPrefix) + m.to), &why)) {
      if (direct) done[i] = true;
      else away.push_back(i);
    } else if (direct && entryExists(join(folder, m.to)) && entryExists(join(folder, m.from))) {
      log(QStringLiteral("put %1 back: %2 was taken").arg(m.from, m.to));
    } else {
      log(QStringLiteral("could not move %1: %2").arg(m.from, why));
    }
  }
  // The second round runs in the order of the moves.
  for (const size_t i : away) {
    // A rename never replaces a file, so a name taken meanwhile makes it fail.
    const Move& m = moves[i];
    const QString tmp = join(folder, tmpPrefix + m.to);
    if (disk.rename(tmp, join(folder, m.to), nullptr)) done[i] = true;
    else if (disk.rename(tmp, join(folder, m.from), nullptr)) log(QStringLiteral("put %1 back: %2 was taken").arg(m.from, m.to));
    else log(QStringLiteral("%1%2 waits: neither %2 nor %3 is free").arg(tmpPrefix, m.to, m.from));
  }
  // The landed moves keep the input order.
  std::vector<Move> landed;
  for (size_t i = 0; i < moves.size(); ++i)
    if (done[i]) landed.push_back(moves[i]);
  return landed;
}

void recover(const QString& folder, const Log& log, const Disk& disk) {
  const auto names = listNames(folder);
  if (!names) return;
  for (const QString& name : *names) {
    if (!name.startsWith(tmpPrefix)) continue;
    // What follows the prefix is the name the file was on its way to.
    const QString target = name.mid(tmpPrefix.size());
    if (entryExists(join(folder, target))) log(QStringLiteral("%1 waits: %2 already exists").arg(name, target));
    else disk.rename(join(folder, name), join(folder, target), nullptr);  // a leftover always goes forward
  }
}

std::vector<Move> whereNow(const std::vector<Pending>& entries, const QString& dir, const QString& folder) {
  // When no entry belongs to `dir`, the folder is not listed at all.
  if (std::none_of(entries.begin(), entries.end(), [&](const Pending& e) { return e.dir == dir; })) return {};
  const auto names = listNames(folder);
  if (!names) return {};
  QHash<quint64, QString> byID;
  for (const QString& name : *names) {
    // Dot names are skipped, so a file still under a temporary name is not reported.
    if (name.startsWith(QLatin1Char('.'))) continue;
    if (const auto id = fileID(join(folder, name))) byID.insert(*id, name);
  }
  std::vector<Move> out;
  for (const Pending& e : entries) {
    if (e.dir != dir) continue;
    const auto now = byID.constFind(e.id);
    // An entry whose inode is gone, or still under its recorded name, gives no move.
    if (now != byID.constEnd() && *now != e.name) out.push_back({e.name, *now});
  }
  return out;
}

bool saveRecord(const QString& path, const Record& record) {
  // If the private folder cannot be made, nothing is written.
  if (!Files::ensurePrivateDir(QFileInfo(path).path())) return false;
  std::vector<QStringList> entries, settled;
  // The id is written as decimal text because every row holds strings only, and because a 64-bit
  // value can lose precision as a JSON number.
  for (const Pending& e : record.entries) entries.push_back({e.dir, e.name, QString::number(e.id)});
  for (const Settled& s : record.settled) settled.push_back({s.dir, s.name, s.zone});
  QJsonObject object{{QStringLiteral("entries"), textRows(entries)}};
  // flags and settled are written only when they hold something.
  if (record.flags) object.insert(QStringLiteral("flags"), *record.flags);
  if (!settled.empty()) object.insert(QStringLiteral("settled"), textRows(settled));
  return Files::writeAtomically(path, Json::encode(object));
}

bool savePending(const QString& path, const std::vector<Pending>& entries, const std::optional<QJsonObject>& flags) {
  return saveRecord(path, {entries, flags, {}});
}

Record loadRecord(const QString& path) {
  const auto bytes = Files::read(path);
  const auto object = bytes ? Json::decodeObject(*bytes) : std::nullopt;
  const auto entries = object ? readTextRows(object->value(QStringLiteral("entries"))) : std::nullopt;
  // An unreadable file, bad JSON or a malformed "entries" value gives an empty Record, and flags
  // and settled are then lost as well.
  if (!entries) return {};
  Record record;
  for (const QStringList& row : *entries) {
    bool ok = false;
    // A row that is not three long, or whose id is not decimal, is dropped on its own.
    const quint64 id = row.size() == 3 ? row.at(2).toULongLong(&ok, 10) : 0;
    if (ok) record.entries.push_back({row.at(0), row.at(1), id});
  }
  if (const QJsonValue flags = object->value(QStringLiteral("flags")); flags.isObject()) record.flags = flags.toObject();
  // A malformed "settled" value as a whole gives no settled rows.
  for (const QStringList& row : readTextRows(object->value(QStringLiteral("settled"))).value_or(std::vector<QStringList>()))
    if (row.size() == 3) record.settled.push_back({row.at(0), row.at(1), row.at(2)});
  return record;
}

std::vector<Pending> loadPending(const QString& path) { return loadRecord(path).entries; }
}  // namespace SegmentZones

namespace SegmentZones {
bool entryExists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
}  // namespace SegmentZones
