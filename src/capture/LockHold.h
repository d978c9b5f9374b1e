#pragma once

#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

// Capture held open through a screen lock for a calendar meeting with people
// talking; it ends after two minutes of silence.
struct LockHold {
  static constexpr double speechWithin = 60;
  static constexpr double silenceLimit = 120;
  double started = 0;
  QString event;
  std::optional<double> stopped;

  // A calendar event as the hold reads it.
  struct Event {
    QString title;
    double start = 0;
    double end = 0;
    bool allDay = false;
  };

  bool holding() const { return !stopped.has_value(); }
  // Silence is measured from the later of the last words and the lock.
  bool silent(double lastWords, double now) const { return now - std::max(lastWords, started) >= silenceLimit; }
  // What the owner is told at unlock; none for a hold under 30 s.
  std::optional<QString> banner(double now) const;
};

// When a hold begins; whether a lock pauses capture at all is the audio
// scene's rule (`AudioScene::lockPauses`, `AudioScene::pauseForLock`).
namespace LockRules {
// The meeting under way that can hold capture: not all-day, not a "Prep:"
// block, the one that started last (the first of equals).
std::optional<LockHold::Event> holdingEvent(const std::vector<LockHold::Event>& events, double now);
// A new hold when nobody is on a call, words came within a minute and a
// meeting is under way.
std::optional<LockHold> begin(const std::vector<LockHold::Event>& events, double lastWords, double now, bool call);
}  // namespace LockRules
