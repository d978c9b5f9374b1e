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

  bool allowed(double now) {
    std::erase_if(starts, [&](double s) { return now - s >= window; });
    if (static_cast<int>(starts.size()) < burst) return true;
    return now - *std::max_element(starts.begin(), starts.end()) >= spacing;
  }
  void record(double now) {
    starts.push_back(now);
    std::erase_if(starts, [&](double s) { return now - s >= window; });
  }
};
