#pragma once

// Rules of the capture health check.
namespace CaptureHealth {
constexpr double lidCloseSlack = 10;    // the silence may begin this long before the lid closed
constexpr double lidReopenGrace = 120;  // the microphone's rebuild after opening takes up to this

// The lid explains a silence that began as it closed (or just before) and
// before it opened again, for a short while after the opening. Times are
// on one clock, in seconds.
inline bool lidExplains(double silenceSince, double lidClosed, double lidOpened, double now) {
  return silenceSince >= lidClosed - lidCloseSlack && silenceSince < lidOpened && now - lidOpened < lidReopenGrace;
}
}  // namespace CaptureHealth
