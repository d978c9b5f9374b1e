#pragma once
#include <QString>
#include <QStringList>
#include <cstddef>

// A session's first samples on disk before its encoder has them. The
// encoder takes seconds to start on a loaded machine, and a session's first
// write also waits for the previous encoder to end; a cut meanwhile (the
// application and its encoder killed together, the power) kept nothing of
// the session. So the samples handed toward the encoder also go, raw, into a
// hidden file of the recordings folder until the encoder's segments hold
// them, and whatever a cut leaves there is encoded into the session's first
// segment afterwards (`recover`: by this process when the session ends, by
// the next one when it starts recording).
//
// One per session, audio queue only.
class SessionHead {
 public:
  static constexpr std::size_t headerBytes = 128;
  // A head grows to this many seconds at most: an encoder that took nothing
  // for that long has failed, and the capture-health check handles that.
  static constexpr double longest = 60;
  // The head never leaves its file system with less free than this.
  static constexpr long long diskReserve = 32LL << 20;

  SessionHead() = default;
  ~SessionHead();
  SessionHead(const SessionHead&) = delete;
  SessionHead& operator=(const SessionHead&) = delete;

  // Opens a new head in `dir`; its first sample is from `firstSample`
  // (wall-clock seconds). False when the folder takes no file.
  bool begin(const QString& dir, int rate, int channels, const QString& bitrate, double firstSample);
  // Appends interleaved samples while the head grows; the first append is
  // timed in the log. A failed write stops the growth, the head stays.
  void append(const float* samples, std::size_t count, double now);
  // The session's first segment (its file name in the folder), once the
  // encoder has opened it: a later recovery replaces that segment only.
  void noteSegment(const QString& name);
  // The encoder has a segment on disk: the head grows no more.
  void stopGrowing() { growing_ = false; }
  bool growing() const { return fd_ >= 0 && growing_; }
  bool active() const { return !path_.isEmpty(); }
  const QString& path() const { return path_; }
  double firstSample() const { return firstSample_; }
  double seconds() const;
  // The segments hold the head: it goes.
  void drop();
  // The session ended: the file is closed and left for `recover`; answers its
  // path (empty when there is none).
  QString release();

  // Any thread but the audio queue: it may run the encoder. The audio of a
  // head left in the folder reaches the segments: it goes at once when the
  // segment of its first second holds that much, else it is encoded into
  // that segment's place (or a new one named from its first second). The
  // first segment is the one the head noted, else `firstSegment` (a name in
  // its folder, when the caller knows it). True when the head is gone.
  static bool recover(const QString& path, const QString& firstSegment = {},
                      const QString& encoder = QStringLiteral("ffmpeg"));
  // The heads left in `dir`, oldest first.
  static QStringList leftIn(const QString& dir);

 private:
  QString path_;
  int fd_ = -1;
  int rate_ = 0, channels_ = 0;
  double firstSample_ = 0;
  long long samples_ = 0;
  bool growing_ = false;
  bool noted_ = false;
  bool timed_ = false;
  double syncedAt_ = 0;
};
