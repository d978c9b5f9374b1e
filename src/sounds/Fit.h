#pragma once
#include <algorithm>

namespace Sounds {
// 0 at or below `low`, 1 at or above `high`, straight in between.
inline double ramp(double x, double low, double high) { return std::clamp((x - low) / (high - low), 0.0, 1.0); }

// 1 on [b, c], falling straight to 0 at a and at d.
inline double trapezoid(double x, double a, double b, double c, double d) {
  return std::min(ramp(x, a, b), 1.0 - ramp(x, c, d));
}
}  // namespace Sounds
