#pragma once
// Helpers for tests that read back what the encoder wrote.
#include "core/ChildProcess.h"

#include <QDir>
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
