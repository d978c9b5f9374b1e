#pragma once
// Music made on the spot (harmonic notes with a plucked envelope, chords,
// melodies, pure tone sequences), written as WAV files; shared by the sound
// classifier's tests, the media gate's and the bench.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <vector>

namespace SoundFixtures {
inline double midiHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// One note: six harmonics falling by 0.6 each, a 10 ms attack and an
// exponential decay.
inline std::vector<float> note(double hz, double seconds, float amp = 0.2f, double decay = 1.5, int rate = 48000) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double s = 0, g = 1;
    for (int k = 1; k <= 6; ++k, g *= 0.6) s += g * std::sin(2 * M_PI * hz * k * t);
    out[i] = static_cast<float>(amp * s * std::min(1.0, t / 0.01) * std::exp(-t * decay));
  }
  return out;
}

inline void add(std::vector<float>& into, const std::vector<float>& x, std::size_t at = 0, float gain = 1) {
  if (into.size() < at + x.size()) into.resize(at + x.size());
  for (std::size_t i = 0; i < x.size(); ++i) into[at + i] += gain * x[i];
}

inline std::vector<float> concat(const std::vector<std::vector<float>>& parts) {
  std::vector<float> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// C, F, G and C major, 1.5 s each, twice.
inline std::vector<float> chords(int rate = 48000) {
  const std::vector<std::vector<int>> progression{{60, 64, 67}, {65, 69, 72}, {67, 71, 74}, {60, 64, 67, 72}};
  std::vector<std::vector<float>> parts;
  for (int round = 0; round < 2; ++round)
    for (const auto& chord : progression) {
      std::vector<float> c;
      for (int n : chord) add(c, note(midiHz(n), 1.5, 0.2f, 1.5, rate));
      parts.push_back(c);
    }
  return concat(parts);
}

inline const std::vector<int>& scaleTune() {
  static const std::vector<int> tune{60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62,
                                     60, 64, 67, 72, 67, 64, 60, 62, 64, 62, 60, 67, 65, 64};
  return tune;
}

// A tune of harmonic notes, 0.3 s each, legato.
inline std::vector<float> melody(int rate = 48000) {
  std::vector<std::vector<float>> parts;
  for (int n : scaleTune()) parts.push_back(note(midiHz(n), 0.3, 0.25f, 2.0, rate));
  return concat(parts);
}

// The same tune as pure sine tones of 0.25 s.
inline std::vector<float> toneSequence(int rate = 48000) {
  std::vector<float> out;
  for (int n : scaleTune()) {
    const double hz = midiHz(n);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(0.25 * rate));
    for (std::size_t i = start; i < out.size(); ++i)
      out[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
  }
  return out;
}

inline std::vector<float> repeatTo(const std::vector<float>& x, std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count && !x.empty(); ++i) out[i] = x[i % x.size()];
  return out;
}

// Mono 16-bit WAV.
inline bool writeWav(const QString& path, const std::vector<float>& samples, int rate = 48000) {
  QByteArray data;
  data.reserve(static_cast<qsizetype>(samples.size() * 2));
  for (float s : samples) {
    const auto v = static_cast<qint16>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    char b[2];
    qToLittleEndian(v, b);
    data.append(b, 2);
  }
  auto u32 = [](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
  };
  auto u16 = [](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
  };
  QByteArray head = "RIFF" + u32(static_cast<quint32>(36 + data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                    u32(static_cast<quint32>(rate)) + u32(static_cast<quint32>(rate * 2)) + u16(2) + u16(16) +
                    "data" + u32(static_cast<quint32>(data.size()));
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(head + data) == head.size() + data.size();
}
}  // namespace SoundFixtures
