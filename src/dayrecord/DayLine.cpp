/*
 * Converts day lines to and from compact JSON objects and turns them into "[clock] text" rows that
 * are packed into a character budget for a prompt. fromJson checks each field's type, and toJson
 * leaves out absent optionals, so a round trip keeps them absent. fit keeps a leading run of rows,
 * while fitSpread takes samples from evenly divided stretches of the whole talk. Lengths are
 * counted with Graphemes::count, plus one for each line break.
 */
#include "dayrecord/DayLine.h"

#include "core/DayNames.h"
#include "core/Graphemes.h"
#include "dayrecord/PlatformJson.h"

namespace {
// Missing or null reads as absent; any other non-string spoils the object.
bool optionalString(const QJsonObject& o, const QString& key, std::optional<QString>& out) {
  // A key that is missing or null leaves `out` as it was, so the caller's std::nullopt stays.
  const QJsonValue v = o.value(key);
  if (v.isUndefined() || v.isNull()) return true;
  if (!v.isString()) return false;
  out = v.toString();
  return true;
}
}  // namespace

QJsonObject DayLine::toJson() const {
  QJsonObject o{{QStringLiteral("t"), t}, {QStringLiteral("text"), text}};
  if (who) o.insert(QStringLiteral("who"), *who);
  if (src) o.insert(QStringLiteral("src"), *src);
  return o;
}

QByteArray DayLine::encode() const { return PlatformJson::encode(toJson()); }

std::optional<DayLine> DayLine::fromJson(const QJsonObject& o) {
  const QJsonValue t = o.value(QStringLiteral("t"));
  const QJsonValue text = o.value(QStringLiteral("text"));
  // Only the type of "text" is checked, so an empty string still makes a line.
  if (!t.isDouble() || !DayNames::readable(t.toDouble()) || !text.isString()) return std::nullopt;
  DayLine line{t.toDouble(), text.toString(), std::nullopt, std::nullopt};
  if (!optionalString(o, QStringLiteral("who"), line.who)) return std::nullopt;
  if (!optionalString(o, QStringLiteral("src"), line.src)) return std::nullopt;
  return line;
}

QString DayLine::row() const { return QLatin1Char('[') + DayNames::clock(t) + QStringLiteral("] ") + text; }

QString DayLine::fit(const std::vector<DayLine>& lines, int budget) {
  QStringList rows;
  int used = 0;
  for (const DayLine& line : lines) {
    QString r = line.row();
    const int length = Graphemes::count(r);
    // The test counts only this row, but `used` also adds the break after it. With a budget of 10
    // and rows of 4 and 5, the first gives 0+4≤10 and used=5, the second 5+5≤10 and used=11, and
    // the joined text is exactly 10.
    if (used + length > budget) break;
    used += length + 1;
    rows.append(std::move(r));
  }
  return rows.join(QLatin1Char('\n'));
}

QString DayLine::fitSpread(const std::vector<DayLine>& lines, int budget, int parts) {
  QStringList rows;
  qint64 total = 0;
  for (const DayLine& line : lines) {
    rows << line.row();
    // Every row is counted with a break after it, including the last.
    total += Graphemes::count(rows.back()) + 1;
  }
  if (budget >= total) return rows.join(QLatin1Char('\n'));
  parts = std::max(1, parts);
  // Each stretch gets at least one character, even when the budget is smaller than the number of
  // parts.
  const int each = std::max(1, budget / parts);
  const qint64 n = rows.size();
  QStringList taken;
  for (qint64 g = 0; g < parts; ++g) {
    // Stretch bounds come from integer division: with 5 rows and 3 parts they are 0–1, 1–3 and
    // 3–5. With 2 rows and 3 parts the first stretch is 0–0 and is skipped.
    const qint64 from = n * g / parts, to = n * (g + 1) / parts;
    if (from >= to) continue;
    // "..." goes only between stretches that kept something, and it is not charged to any
    // stretch's budget.
    if (!taken.isEmpty()) taken << QStringLiteral("...");
    int used = 0;
    for (qint64 i = from; i < to; ++i) {
      const int length = Graphemes::count(rows[i]);
      if (used + length > each) {
        // Only a stretch's first row is cut to fit; a later row that is too long just ends the
        // stretch.
        if (i == from) taken << Graphemes::left(rows[i], each);
        break;
      }
      taken << rows[i];
      used += length + 1;
    }
  }
  return taken.join(QLatin1Char('\n'));
}
