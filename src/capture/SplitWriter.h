#pragma once
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class EncoderProcess;

// One open two-channel file: an ffmpeg child encoding interleaved float
// frames (microphones, call) into ADTS AAC, fed through a pipe from a serial
// queue of its own (`<bundle id>.split`). The caller never waits on the
// encoder: writes only queue, and more than `maxBacklogSeconds` of audio
// waiting ends the file.
class SplitWriter {
 public:
  static constexpr int maxBacklogSeconds = 5;

  // Starts the encoder on `<dir>/<segment name of floor(at)>.aac` and queues
  // the silence that puts sample 0 at the start of that second. None when
  // the rate is below 1, ffmpeg is missing, the folder cannot be made, a
  // file of that name exists or the launch fails.
  static std::unique_ptr<SplitWriter> open(const QString& dir, int rate, double at,
                                           const QString& bitrate = QStringLiteral("96k"),
                                           std::optional<QString> program = std::nullopt);
  ~SplitWriter();
  SplitWriter(const SplitWriter&) = delete;
  SplitWriter& operator=(const SplitWriter&) = delete;

  static QString file(const QString& dir, double at);
  static QStringList arguments(int rate, const QString& bitrate, const QString& path);

  void write(const std::vector<float>& mic, const std::vector<float>& sys, long long frames);
  // Stops accepting frames; the pipe closes after the frames already queued
  // and the encoder is made to end (SIGINT after 3 s, SIGKILL 3 s later).
  void close();
  bool alive() const;
  bool waitClosed(double seconds) const;
  void drain();
  const QString& path() const { return path_; }
  int rate() const { return rate_; }
  long long pid() const;

  // Self-test hooks: the encoder stops reading, or dies.
  void stopForTest();
  void killForTest();

 private:
  struct Core;
  SplitWriter(QString path, int rate, std::shared_ptr<Core> core);
  void endSoon();

  QString path_;
  int rate_;
  std::shared_ptr<Core> core_;
};
