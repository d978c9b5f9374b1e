#pragma once
// Helpers for tests that read back what the encoder wrote.
#include "core/ChildProcess.h"

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <vector>

namespace CaptureTestAudio {
inline std::vector<float> tone(double seconds, float amplitude, double hz = 440, int rate = 48000) {
  std::vector<float> v(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
  return v;
}

// The file decoded to 48 kHz mono float; empty when it cannot be decoded.
inline std::vector<float> decode(const QString& file) {
  ChildRequest r;
  r.program = QStringLiteral("ffmpeg");
  r.args = {"-v", "error", "-i", file, "-f", "f32le", "-ac", "1", "-ar", "48000", "-"};
  r.timeLimit = 60;
  const ChildResult res = ChildProcess::run(r);
  std::vector<float> out(static_cast<std::size_t>(res.out.size()) / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), res.out.constData(), out.size() * sizeof(float));
  return out;
}

// Loudness in dB of each whole second.
inline std::vector<double> secondLevels(const std::vector<float>& s, int rate = 48000) {
  std::vector<double> out;
  for (std::size_t i = 0; i + static_cast<std::size_t>(rate) <= s.size(); i += static_cast<std::size_t>(rate)) {
    double sum = 0;
    for (std::size_t j = i; j < i + static_cast<std::size_t>(rate); ++j) sum += static_cast<double>(s[j]) * s[j];
    const double mean = sum / rate;
    out.push_back(mean <= 1e-12 ? -120.0 : 10 * std::log10(mean));
  }
  return out;
}

inline double loudest(const std::vector<double>& levels) {
  double m = -120;
  for (double l : levels) m = std::max(m, l);
  return m;
}

inline QStringList segments(const QString& dir) {
  return QDir(dir).entryList({QStringLiteral("*.aac")}, QDir::Files, QDir::Name);
}
}  // namespace CaptureTestAudio

namespace CaptureTestAudio {
// The amplitude of one frequency in a stretch of samples (Goertzel).
inline double amplitudeAt(const std::vector<float>& s, std::size_t from, std::size_t count, double hz,
                          int rate = 48000) {
  if (from + count > s.size()) return 0;
  const double w = 2 * M_PI * hz / rate, coeff = 2 * std::cos(w);
  double q1 = 0, q2 = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const double q0 = coeff * q1 - q2 + s[i];
    q2 = q1;
    q1 = q0;
  }
  const double power = q1 * q1 + q2 * q2 - q1 * q2 * coeff;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

// Makes a wav file with sox or espeak-ng; answers its path.
inline QString toneWav(const QString& dir, double seconds, double hz, double volume) {
  const QString path = dir + QStringLiteral("/tone-%1.wav").arg(hz);
  ChildRequest r;
  r.program = QStringLiteral("sox");
  r.args = {"-n", "-r", "48000", "-c", "1", path, "synth", QString::number(seconds), "sine", QString::number(hz),
            "vol", QString::number(volume)};
  r.timeLimit = 20;
  ChildProcess::run(r);
  return path;
}
inline QString speechWav(const QString& dir, const QString& text) {
  const QString path = dir + QStringLiteral("/speech.wav");
  ChildRequest r;
  r.program = QStringLiteral("espeak-ng");
  r.args = {"-w", path, text};
  r.timeLimit = 20;
  ChildProcess::run(r);
  return path;
}
}  // namespace CaptureTestAudio

namespace CaptureTestAudio {
// A session's length as the test sees it: the recorder's clock starts
// somewhere inside start() and ends inside stop(), so the audio kept must lie
// between the time from start()'s return to stop()'s call and the time from
// start()'s call to stop()'s return.
class SessionTimer {
 public:
  SessionTimer() : calledStart_(now()) {}
  void started() { startReturned_ = now(); }
  void stopping() { calledStop_ = now(); }
  void stopped() { stopReturned_ = now(); }
  double shortest() const { return static_cast<double>(calledStop_ - startReturned_) / 1000.0; }
  double longest() const { return static_cast<double>(stopReturned_ - calledStart_) / 1000.0; }
  bool holds(double kept, double margin = 0.2) const { return kept >= shortest() - margin && kept <= longest() + margin; }
  QString describe(double kept) const {
    return QStringLiteral("%1 s kept of a session of %2 to %3 s").arg(kept).arg(shortest()).arg(longest());
  }

 private:
  static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }
  qint64 calledStart_, startReturned_ = 0, calledStop_ = 0, stopReturned_ = 0;
};
}  // namespace CaptureTestAudio
