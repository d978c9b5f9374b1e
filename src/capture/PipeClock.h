#pragma once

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
