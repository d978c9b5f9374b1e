#pragma once

#include <algorithm>

// The pipe's account of time. The encoder cuts segments by the wall clock, so
// the pipe must carry exactly the time that passed: every frame written, by a
// stream or as silence, is counted from the session's start, and whatever is
// missing at a moment is silence still to write, from the last written frame
// on. Uptime seconds throughout.
struct PipeClock {
  // A longer gap means the process itself was stopped: a tenth of a second is
  // written and the rest skipped, so the encoder gets no burst of minutes.
  static constexpr double longestFill = 60;

  double start = 0;
  long long written = 0;
  bool started = false;
  bool feeding = false;  // the clock, not a stream, feeds the pipe

  void begin(double uptime) {
    start = uptime;
    written = 0;
    started = true;
  }
  long long due(double uptime, int rate) const { return static_cast<long long>((uptime - start) * rate); }
  // Frames behind (positive) or ahead (negative) of the clock at `uptime`.
  long long behind(double uptime, int rate) const { return due(uptime, rate) - written; }
  // The frames of silence that bring the pipe up to `uptime`; all of them
  // count as written.
  long long fill(double uptime, int rate) {
    const long long missing = behind(uptime, rate);
    if (!started || missing < 1) return 0;
    written += missing;
    return missing > static_cast<long long>(longestFill * rate) ? rate / 10 : missing;
  }
  void add(long long frames) { written += frames; }
};

// Where a stream's frames sit in time. The server hands a fragment over in
// several pieces at once, and a busy machine reads them late; only the last
// piece of a hand-over read on time shows where the stream stands. Every
// piece says "my last frame is no later than my arrival", so the stream's
// place is the tightest of those bounds over the last several seconds
// (a device clock drifting from ours moves it slowly). A gap in the
// deliveries (a suspended output) starts the account afresh.
struct StreamPlacement {
  static constexpr double bucketSeconds = 5;

  int rate = 48000;
  long long frames = 0;     // delivered so far
  double offset = 0;        // tightest arrival - frames / rate, this bucket
  double earlier = 0;       // and the bucket before
  bool hasEarlier = false;
  double bucketStart = -1;  // -1: nothing delivered since the last gap
  double firstArrival = 0;  // since the last gap
  double lastArrival = 0;
  int moments = 0;          // separate hand-overs since the last gap

  // Notes `count` frames arriving at `arrival` (uptime) from a stream that
  // hands over `fragment` seconds at a time.
  void note(long long count, double arrival, double fragment) {
    frames += count;
    const double bound = arrival - static_cast<double>(frames) / rate;
    if (bucketStart < 0 || arrival - lastArrival > 2 * fragment) {
      bucketStart = firstArrival = arrival;
      offset = bound;
      hasEarlier = false;
      moments = 1;
    } else {
      if (arrival - lastArrival > fragment / 4) ++moments;
      if (arrival - bucketStart >= bucketSeconds) {
        earlier = offset;
        hasEarlier = true;
        offset = bound;
        bucketStart = arrival;
      } else {
        offset = std::min(offset, bound);
      }
    }
    lastArrival = arrival;
  }
  // The moment the last delivered frame stands for.
  double lastFrameAt() const {
    return (hasEarlier ? std::min(offset, earlier) : offset) + static_cast<double>(frames) / rate;
  }
  // Two separate hand-overs have been seen since the last gap: the first
  // one's pieces have all come, so the place is known.
  bool settled() const { return moments >= 2; }
};
