/*
 * Decides when a screen lock holds capture open for a meeting, and words the unlock banner;
 * begin() finds the meeting through holdingEvent() and stamps the hold with the lock time.
 */
#include "capture/LockHold.h"

#include "core/DayNames.h"

#include <cmath>

std::optional<QString> LockHold::banner(double now) const {
  const double end = stopped.value_or(now);
  const double span = end - started;
  // A hold under 30 s, or a NaN span, gives no banner.
  if (std::isnan(span) || span < 30) return std::nullopt;
  // std::round rounds halves away from zero: 150 s gives 3 minutes, and 30 to 89 s gives 1 minute
  // with no plural.
  const double minutes = std::round(span / 60);
  const long long n = minutes < 2 ? 1 : static_cast<long long>(minutes);
  QString text = QStringLiteral("%1 minute%2 during %3.")
                     .arg(n)
                     .arg(minutes >= 2 ? QStringLiteral("s") : QString())
                     .arg(event.isEmpty() ? QStringLiteral("a calendar event") : event);
  if (stopped)
    text += QStringLiteral(" It stopped at ") + DayNames::clock(*stopped) +
            QStringLiteral(" after 2 minutes of silence.");
  return text;
}

namespace LockRules {
std::optional<LockHold::Event> holdingEvent(const std::vector<LockHold::Event>& events, double now) {
  std::optional<LockHold::Event> best;
  for (const LockHold::Event& e : events) {
    if (e.allDay || e.title.startsWith(QLatin1String("Prep:")) || !(e.start <= now && now < e.end)) continue;
    // Only a strictly later start replaces the best, so the first of equal starts stays.
    if (!best || e.start > best->start) best = e;
  }
  return best;
}

std::optional<LockHold> begin(const std::vector<LockHold::Event>& events, double lastWords, double now, bool call) {
  // Words 61 s before the lock, or a call, mean no hold.
  if (call || now - lastWords > LockHold::speechWithin) return std::nullopt;
  const std::optional<LockHold::Event> e = holdingEvent(events, now);
  if (!e) return std::nullopt;
  return LockHold{now, e->title, std::nullopt};
}
}  // namespace LockRules
