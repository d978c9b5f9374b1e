#pragma once
#include <QString>
#include <optional>

// The encoder names a segment by the wall clock when it opens the file, and
// it opens its first one only once it has started and read samples. On a
// loaded machine that is seconds after the session's first sample (the
// samples wait in the pipe meanwhile), and day times map to audio through
// the names, so the first segment is renamed to the second of its first
// sample. Later segments are cut and named on the clock while the encoder
// keeps up, so they need nothing.
struct FirstSegmentName {
  // An encoder that opened nothing this long after its first samples never will.
  static constexpr double longestSearch = 120;

  QString dir;
  bool pending = false;              // a session's first segment is still to find
  std::optional<double> firstWrite;  // wall-clock seconds the encoder was first given samples
  double firstSample = 0;            // wall-clock seconds of the pipe's first frame
  double searchedTo = 0;             // the encoder's own names before this second were looked for
  QString found;                     // the first segment's file name once found (after any rename)

  // The encoder was first given samples at `now`; the first of them is from `first`.
  void wrote(double now, double first);
  // Looks for the encoder's first segment and renames it when its name is
  // later than its first sample. True once there is nothing left to do.
  bool settle(double now);
};

// Moves `from` to `to` unless `to` exists: a name is never taken from another segment.
bool moveNoReplace(const QString& from, const QString& to);
