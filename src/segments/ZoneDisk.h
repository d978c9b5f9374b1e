#pragma once
#include "segments/SegmentZones.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// The file-system side of the zone renames: listing, birth times, file
// numbers, renames that never replace a file, and the rename record that
// lets a pass cut off at any point be finished by the next one.
namespace SegmentZones {
inline const QString tmpPrefix = QStringLiteral(".tzmove-");
inline const QString pendingFile = QStringLiteral("Transcripts/.zone-pending.json");

// Whether anything stands at the path, a dangling link included.
bool entryExists(const QString& path);

// The calls a pass makes on the disk. Tests put their own here: Linux cannot
// set a birth time, and a cut-off test ends the process inside a rename.
struct Disk {
  // The file's creation time; nothing where the file system keeps none.
  std::function<std::optional<double>(const QString& path)> birth;
  // Moves a file within its folder, never over an existing one; on failure
  // `why` says what the system said.
  std::function<bool(const QString& from, const QString& to, QString* why)> rename;
  // Puts `from` in place of `to` in one step (the flags file's rewrite).
  std::function<bool(const QString& from, const QString& to)> replace;

  // statx births, renameat2(RENAME_NOREPLACE), rename(2).
  static const Disk& real();
};

// Births recorded by file number for fixtures (they follow a rename as a
// real birth does); unrecorded files read their real birth.
class RecordedBirths {
 public:
  void record(const QString& path, double birth);
  // The real disk with these births.
  Disk disk() const;

 private:
  std::shared_ptr<QHash<quint64, double>> births_ = std::make_shared<QHash<quint64, double>>();
};

// One file a pass undertook to rename, found again by its file number.
struct Pending {
  QString dir;   // folder value under the root; empty for the root itself
  QString name;  // its name before the pass
  quint64 id = 0;
  bool operator==(const Pending&) const = default;
};
// An older-form clip or cache a pass moved while the ledger still held older
// zones: its clock is in `zone` whatever the ledger says of its birth.
struct Settled {
  QString dir;
  QString name;
  QString zone;
  bool operator==(const Settled&) const = default;
};
struct Record {
  std::vector<Pending> entries;
  std::optional<QJsonObject> flags;  // the flags file as it stood before the first change
  std::vector<Settled> settled;
};

QString join(const QString& folder, const QString& name);
// The folder's names in name order; nothing when it cannot be listed.
std::optional<QStringList> listNames(const QString& folder);
// Segment-named files (either form), set-aside ".stale" names left out.
// Older-form names without a birth are passed over; offset-form names never
// read theirs (their birth reads 0).
std::vector<File> files(const QString& folder, const Disk& disk = Disk::real());
std::optional<quint64> fileID(const QString& path);
// path + ".stale", or ".stale-2", "-3"… , the first where nothing is.
QString asideName(const QString& path);

using Log = std::function<void(const QString&)>;
// Renames without ever overwriting a file: a move onto a name no other move
// leaves is one rename; the files of a chain or a swap first leave their
// names for temporary ones. Gives the moves that landed, in order.
std::vector<Move> apply(const std::vector<Move>& moves, const QString& folder, const Log& log,
                        const Disk& disk = Disk::real());
// Finishes leftover temporary names forward, when their new name is free.
void recover(const QString& folder, const Log& log, const Disk& disk = Disk::real());
// The recorded files of one folder value that now carry another name.
std::vector<Move> whereNow(const std::vector<Pending>& entries, const QString& dir, const QString& folder);

bool saveRecord(const QString& path, const Record& record);
bool savePending(const QString& path, const std::vector<Pending>& entries, const std::optional<QJsonObject>& flags);
Record loadRecord(const QString& path);
std::vector<Pending> loadPending(const QString& path);
}  // namespace SegmentZones
