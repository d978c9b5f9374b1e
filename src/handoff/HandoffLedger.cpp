/*
 * Reads the hand-off ledger, a JSONL file whose rows each record when a device took over, and
 * measures how much of a span a given device held. fromJson accepts a row only with a numeric "t"
 * and string "device", "kind", "name" and "why". Rows are taken in file order.
 */
#include "handoff/HandoffLedger.h"

#include "dayrecord/DayMemory.h"

#include <algorithm>
#include <limits>

std::optional<HandoffRow> HandoffRow::fromJson(const QJsonObject& o) {
  const QJsonValue t = o.value(QStringLiteral("t"));
  if (!t.isDouble()) return std::nullopt;
  HandoffRow row;
  row.t = t.toDouble();
  for (const auto& [key, field] : {std::pair{"device", &row.device}, std::pair{"kind", &row.kind},
                                   std::pair{"name", &row.name}, std::pair{"why", &row.why}}) {
    const QJsonValue v = o.value(QLatin1String(key));
    // One missing or non-string field rejects the whole row.
    if (!v.isString()) return std::nullopt;
    *field = v.toString();
  }
  return row;
}

namespace HandoffLedger {
QString path(const QString& root) { return root + QStringLiteral("/Transcripts/handoff.jsonl"); }

std::vector<HandoffRow> read(const QString& root) { return DayMemory::readJSONL<HandoffRow>(path(root)); }

double share(const QString& device, double from, double to, const std::vector<HandoffRow>& rows) {
  // An empty or inverted span, or an empty ledger, gives 0.
  if (!(from < to) || rows.empty()) return 0;
  double held = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].device != device) continue;
    // A row holds until the next row's time; the last one holds indefinitely. With A at 0 and B at
    // 50, share(A, 40, 60) is 10/20 = 0.5.
    const double end = i + 1 < rows.size() ? rows[i + 1].t : std::numeric_limits<double>::max();
    held += std::max(0.0, std::min(end, to) - std::max(rows[i].t, from));
  }
  return held / (to - from);
}
}  // namespace HandoffLedger
