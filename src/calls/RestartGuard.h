#pragma once
#include <algorithm>
#include <vector>

// The recorder's recent starts in Always On: after three starts within five
// minutes, each further start waits ten seconds after the latest, so a
// recorder that keeps ending never becomes a new file every few seconds.
struct RestartGuard {
  static constexpr double window = 300;
  static constexpr int burst = 3;
  static constexpr double spacing = 10;
  std::vector<double> starts;

  bool allowed(double now) const {
    double latest = 0;
    int recent = 0;
    for (double s : starts)
      if (now - s < window) {
        latest = recent++ == 0 ? s : std::max(latest, s);
      }
    return recent < burst || now - latest >= spacing;
  }
  void record(double t) {
    starts.push_back(t);
    std::erase_if(starts, [&](double s) { return t - s >= window; });
  }
};
