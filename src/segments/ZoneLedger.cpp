/*
 * A Ledger is a list of entries, each giving the zone in force from its `from` instant until the
 * next entry's. load and save keep it in user defaults as [number, string] pairs. zoneAt reads it,
 * and seed builds a first ledger from the offsets that older-form names and births imply.
 */
#include "segments/ZoneLedger.h"

#include "core/Settings.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace SegmentZones {
Ledger load(const UserDefaults& defaults) {
  const auto stored = defaults.object(ledgerKey);
  // One element that is not an array discards the whole ledger; pairs with the wrong shape are
  // skipped one by one.
  if (!stored || !stored->isArray()) return {};
  Ledger ledger;
  for (const QJsonValue& element : stored->toArray()) {
    if (!element.isArray()) return {};
    const QJsonArray pair = element.toArray();
    if (pair.size() == 2 && pair.at(0).isDouble() && pair.at(1).isString())
      ledger.push_back({pair.at(0).toDouble(), pair.at(1).toString()});
  }
  return ledger;
}

void save(UserDefaults& defaults, const Ledger& ledger) {
  QJsonArray pairs;
  for (const Entry& e : ledger) pairs.append(QJsonArray{e.from, e.zone});
  defaults.set(ledgerKey, pairs);
}

std::optional<QTimeZone> zoneAt(double t, const Ledger& ledger) {
  // Scanning from the end returns the last entry whose `from` is at or before t.
  for (auto it = ledger.rbegin(); it != ledger.rend(); ++it)
    if (it->from <= t) return zoneNamed(it->zone);
  return std::nullopt;
}

Ledger seed(std::vector<File> files, const QTimeZone& current) {
  std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.birth < b.birth; });
  struct Run {
    QString zone;
    double firstBirth = 0;
    int count = 0;
  };
  std::vector<Run> runs;
  const QString currentId = zoneId(current);
  for (const File& f : files) {
    const auto offset = writtenOffset(f.name, f.birth);
    if (!offset) continue;
    const auto born = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(f.birth)), QTimeZone::utc());
    // A file whose offset matches the current zone's offset at its birth is counted under the
    // current zone id, and any other file under a fixed id.
    const QString zone = current.offsetFromUtc(born) == *offset ? currentId : fixedOffsetId(*offset);
    if (!runs.empty() && runs.back().zone == zone) ++runs.back().count;
    else runs.push_back({zone, f.birth, 1});
  }
  Ledger ledger;
  for (size_t i = 0; i < runs.size(); ++i) {
    // A lone odd file (a copy made elsewhere) marks no zone change.
    if (runs[i].count < 2 && i + 1 < runs.size()) continue;
    if (ledger.empty()) ledger.push_back({0, runs[i].zone});
    else if (ledger.back().zone != runs[i].zone) ledger.push_back({runs[i].firstBirth, runs[i].zone});
  }
  return ledger;
}
}  // namespace SegmentZones
