#pragma once
#include <QJsonObject>
#include <QString>
#include <optional>
#include <vector>

// One row of Transcripts/handoff.jsonl: from `t` on, `device` held the
// day's record (was primary), until the next row; an empty device means
// nobody did.
struct HandoffRow {
  double t = 0;
  QString device;
  QString kind;
  QString name;
  QString why;

  bool operator==(const HandoffRow&) const = default;
  // All five keys: "t" a number, the others texts; anything else is no row.
  static std::optional<HandoffRow> fromJson(const QJsonObject& object);
};

// The read side of the hand-off ledger.
namespace HandoffLedger {
QString path(const QString& root);
// The decodable rows in file order; a missing or unreadable file has none.
std::vector<HandoffRow> read(const QString& root);
// The share (0 to 1) of [from, to] during which `device` was primary.
double share(const QString& device, double from, double to, const std::vector<HandoffRow>& rows);
}  // namespace HandoffLedger
