/*
 * Reads a registration status from the end of a meeting title and finds the local midnight that
 * ends a moment's day.
 */
#include "calendar/MeetingContext.h"

#include <QDateTime>
#include <QRegularExpression>

namespace MeetingContext {
int statusRank(const QString& title) {
  // Captures the text inside the last parenthesised group, which may be followed only by
  // whitespace, and which holds no parentheses of its own: "Talk (Registered) " gives
  // "Registered".
  static const QRegularExpression trailing(QStringLiteral(R"(\(([^()]*)\)\s*$)"));
  const QRegularExpressionMatch m = trailing.match(title);
  if (!m.hasMatch()) return 1;
  const QString status = m.captured(1).toUpper();
  // "NOT REGISTERED" holds "REGISTERED": the lower rank is tested first.
  if (status.contains(QLatin1String("OPTIONAL")) || status.contains(QLatin1String("NOT REGISTERED"))) return 0;
  // "Sync (tentative)" matches no word and ranks 1, the same as a title with no group.
  if (status.contains(QLatin1String("REGISTERED")) || status.contains(QLatin1String("CONFIRMED"))) return 2;
  return 1;
}

double endOfDay(double t) {
  const QDate day = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t * 1000)).date();
  // The next day's start of day in local time, so a day of 23 or 25 hours still ends at midnight.
  return static_cast<double>(day.addDays(1).startOfDay().toSecsSinceEpoch());
}
}  // namespace MeetingContext
