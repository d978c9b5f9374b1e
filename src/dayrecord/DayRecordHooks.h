#pragma once
#include "dayrecord/DayLine.h"

#include <QString>
#include <vector>

class DayMemory;

// Work the day record hands to subsystems built later. Each default does
// nothing, so the record runs whole without them.

// The Remember pass: draws notes from the lines waiting in `pending`.
class RememberPass {
 public:
  virtual ~RememberPass() = default;
  virtual void extractPending(DayMemory&, bool /*force*/) {}
  virtual void drainWaiting(DayMemory&, double /*now*/) {}
  // Re-renders Remember/<day>.md after the day's notes file changed (io queue).
  virtual void renderNotes(const QString& /*root*/, const QString& /*day*/) {}
};

// The attention watch of the live prompter.
class AttentionSink {
 public:
  virtual ~AttentionSink() = default;
  virtual void consider(const QString& /*text*/, const std::vector<DayLine>& /*recent*/) {}
  virtual void notice(const QString& /*title*/, const QString& /*detail*/, bool /*asked*/) {}
  // "What you just said": the last stretch of the owner's words (may be empty).
  virtual void justSaid(const std::vector<DayLine>& /*lines*/) {}
  // "What you missed": the recent lines.
  virtual void whatDidIMiss(const std::vector<DayLine>& /*recent*/) {}
};
