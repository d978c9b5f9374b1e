#pragma once
#include "sounds/Scorer.h"

#include <QByteArray>
#include <optional>

namespace Sounds {
// Confidences below this are noise and are left out of a window's scores.
constexpr double storeMinimum = 0.02;

// The observer of one file's windows: counts them and turns each one that
// reaches the floor into its output line.
class Sink {
 public:
  Sink(int file, double floor) : file_(file), floor_(floor) {}

  // The window's line, ending in a newline, or nothing when no trigger label
  // reaches the floor.
  std::optional<QByteArray> produce(const ScoredWindow& window);
  int windows() const { return windows_; }

 private:
  const int file_;
  const double floor_;
  int windows_ = 0;
};

// Half away from zero, to `decimals` places.
double roundTo(double value, int decimals);
}  // namespace Sounds
