#pragma once
#include <chrono>

// Time as the record sees it: wall time in seconds since 1970 and a monotonic
// uptime. Code that paces work takes a Clock so tests can drive it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
  virtual double uptime() const = 0;
};

class SystemClock final : public Clock {
 public:
  double now() const override {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  }
  double uptime() const override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  static SystemClock& shared() {
    static SystemClock clock;
    return clock;
  }
};

class FakeClock final : public Clock {
 public:
  explicit FakeClock(double start = 1'780'000'000.0, double uptimeStart = 1000.0)
      : now_(start), uptime_(uptimeStart) {}
  double now() const override { return now_; }
  double uptime() const override { return uptime_; }
  void advance(double seconds) {
    now_ += seconds;
    uptime_ += seconds;
  }
  void setNow(double t) { now_ = t; }

 private:
  double now_;
  double uptime_;
};
