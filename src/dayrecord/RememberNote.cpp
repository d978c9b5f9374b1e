/*
 * Turns RememberNote to and from JSON objects and finds the heard line a note rests on. fromJson
 * accepts a note only with numeric, readable t, from and to and string kind, text and via; quote
 * is optional. evidence scores each line by how many lowercased words longer than three characters
 * it shares with the note.
 */
#include "dayrecord/RememberNote.h"

#include "core/DayNames.h"

#include <QRegularExpression>
#include <QSet>

namespace {
QSet<QString> longWords(const QString& text) {
  // Words are split on runs of anything that is not a letter or digit; size() counts UTF-16 units.
  static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
  QSet<QString> words;
  for (const QString& w : text.toLower().split(nonWord, Qt::SkipEmptyParts))
    if (w.size() > 3) words.insert(w);
  return words;
}
}  // namespace

QJsonObject RememberNote::toJson() const {
  QJsonObject o{{QStringLiteral("t"), t},       {QStringLiteral("from"), from}, {QStringLiteral("to"), to},
                {QStringLiteral("kind"), kind}, {QStringLiteral("text"), text}, {QStringLiteral("via"), via}};
  if (quote) o.insert(QStringLiteral("quote"), *quote);
  return o;
}

std::optional<RememberNote> RememberNote::fromJson(const QJsonObject& o) {
  RememberNote n;
  for (auto [key, field] : {std::pair{"t", &n.t}, {"from", &n.from}, {"to", &n.to}}) {
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing, non-numeric or unreadable time rejects the whole note rather than defaulting to
    // 0.
    if (!v.isDouble() || !DayNames::readable(v.toDouble())) return std::nullopt;
    *field = v.toDouble();
  }
  for (auto [key, field] : {std::pair{"kind", &n.kind}, {"text", &n.text}, {"via", &n.via}}) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    *field = v.toString();
  }
  const QJsonValue q = o.value(QStringLiteral("quote"));
  if (q.isString()) n.quote = q.toString();
  else if (!q.isUndefined() && !q.isNull()) return std::nullopt;
  return n;
}

std::optional<QString> RememberNote::evidence(const QString& noteText, const std::vector<DayLine>& lines) {
  const QSet<QString> noteWords = longWords(noteText);
  const DayLine* best = nullptr;
  qsizetype bestCount = -1;
  for (const DayLine& line : lines) {
    const qsizetype count = QSet<QString>(longWords(line.text)).intersect(noteWords).size();
    // Strict > keeps the earliest line on a tie; bestCount starts at -1, so the first line always
    // becomes best before the threshold below.
    if (count > bestCount) {
      best = &line;
      bestCount = count;
    }
  }
  if (!best || bestCount < 2) return std::nullopt;
  // 157 characters plus "..." makes exactly 160.
  if (best->text.size() > 160) return best->text.left(157) + QStringLiteral("...");
  return best->text;
}
