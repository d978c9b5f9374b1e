#pragma once
#include "segments/SegmentZones.h"

#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

class UserDefaults;

// Which zone held from which moment on, so an older-form name (a bare wall
// clock) can be read as a moment. Kept in the settings as a list of
// [from, zone] pairs in the order written (ascending `from`).
namespace SegmentZones {
inline const QString ledgerKey = QStringLiteral("segmentZoneLedger");

struct Entry {
  double from = 0;  // 0: the zone held for all earlier time
  QString zone;     // "Europe/Istanbul", "GMT+0300"
  bool operator==(const Entry&) const = default;
};
using Ledger = std::vector<Entry>;

// Unreadable values read as an empty ledger; single malformed pairs are dropped.
Ledger load(const UserDefaults& defaults);
void save(UserDefaults& defaults, const Ledger& ledger);
// The zone of the last entry that starts at or before t; nothing when none
// does or its zone is unknown (earlier entries are not consulted).
std::optional<QTimeZone> zoneAt(double t, const Ledger& ledger);
// The ledger the older-form names and births of a folder's files tell.
Ledger seed(std::vector<File> files, const QTimeZone& current);
}  // namespace SegmentZones
