/*
 * Picks a calendar title for a time span. eventName looks for the timed event that covers at least
 * half the span and overlaps it most, then passes that title to cleanEventTitle. cleanEventTitle
 * strips trailing status tags with three patterns applied in a fixed order, then trims spaces and
 * tabs with trimSpacesAndTabs. Nothing comes back when no event qualifies or when only tags were
 * left.
 */
#include "daygraph/EventNames.h"

#include <QRegularExpression>
#include <algorithm>

namespace DayGraph {
std::optional<QString> eventName(const std::vector<CalendarEvent>& events, double from, double to) {
  const CalendarEvent* best = nullptr;
  double bestOverlap = 0;
  for (const CalendarEvent& e : events) {
    if (e.allDay) continue;
    const double overlap = std::min(e.end, to) - std::max(e.start, from);
    // Half the span's length is the bar: for a 600 s span an event must overlap at least 300 s. An
    // event wholly outside the span gives a negative overlap and is skipped here.
    if (overlap < 0.5 * (to - from)) continue;
    // Strictly greater, so the first of equal overlaps keeps the place.
    if (!best || overlap > bestOverlap) {
      best = &e;
      bestOverlap = overlap;
    }
  }
  if (!best) return std::nullopt;
  return cleanEventTitle(best->title);
}

std::optional<QString> cleanEventTitle(const QString& title) {
  // In this order: a later rule may uncover a tag an earlier one could have
  // taken, and that tag then stays.
  static const QRegularExpression::PatternOptions unicode = QRegularExpression::UseUnicodePropertiesOption;
  static const QRegularExpression rules[] = {
      QRegularExpression(QStringLiteral("\\s*\\([A-Z][A-Z ,]+\\)\\s*$"), unicode),
      QRegularExpression(
          QStringLiteral("\\s*\\([^()]*\\b(?:REGISTERED|CONFIRMED|OPTIONAL|TENTATIVE|CANCELED|CANCELLED)\\b[^()]*\\)\\s*$"),
          unicode),
      QRegularExpression(QStringLiteral("\\s*\\(duplicate of [^()]*\\)\\s*$"),
                         unicode | QRegularExpression::CaseInsensitiveOption),
  };
  QString t = title;
  for (const QRegularExpression& rule : rules) t.remove(rule);
  t = trimSpacesAndTabs(t);
  if (t.isEmpty()) return std::nullopt;
  return t;
}

QString trimSpacesAndTabs(const QString& text) {
  qsizetype from = 0, to = text.size();
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (from < to && blank(text[from])) ++from;
  while (to > from && blank(text[to - 1])) --to;
  return text.mid(from, to - from);
}
}  // namespace DayGraph
