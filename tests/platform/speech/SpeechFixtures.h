#pragma once
// Spoken audio made on the spot with espeak-ng and sox, and the word
// accuracy of a transcript; shared by the speech tests and the bench.
#include "core/ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <vector>

namespace SpeechFixtures {
// One sentence as mono 32-bit float at `rate`, with `leadSeconds` of silence
// before and `trailSeconds` after. Empty when a tool is missing or fails.
inline std::vector<float> speak(const QString& text, const QString& dir, double rate = 48000,
                                double leadSeconds = 0.3, double trailSeconds = 1.0) {
  const QString wav = QDir(dir).filePath(QStringLiteral("spoken.wav"));
  const QString raw = QDir(dir).filePath(QStringLiteral("spoken.f32"));
  ChildRequest say{QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text}};
  say.timeLimit = 30;
  if (!ChildProcess::run(say).ok()) return {};
  ChildRequest convert{QStringLiteral("sox"),
                       {wav, QStringLiteral("-r"), QString::number(rate), QStringLiteral("-e"),
                        QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"),
                        QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("raw"), raw,
                        QStringLiteral("pad"), QString::number(leadSeconds), QString::number(trailSeconds)}};
  convert.timeLimit = 30;
  if (!ChildProcess::run(convert).ok()) return {};
  QFile file(raw);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
  std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
  return samples;
}

inline QStringList words(const QString& text) {
  static const QRegularExpression notWord(QStringLiteral("[^a-z']+"));
  return text.toLower().split(notWord, Qt::SkipEmptyParts);
}

// 1 − word error rate (edit distance over words), at least 0.
inline double wordAccuracy(const QString& reference, const QString& heard) {
  const QStringList ref = words(reference), hyp = words(heard);
  if (ref.isEmpty()) return hyp.isEmpty() ? 1.0 : 0.0;
  std::vector<int> prev(static_cast<std::size_t>(hyp.size()) + 1), cur(prev.size());
  for (std::size_t j = 0; j < prev.size(); ++j) prev[j] = static_cast<int>(j);
  for (qsizetype i = 1; i <= ref.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (qsizetype j = 1; j <= hyp.size(); ++j) {
      const int sub = prev[static_cast<std::size_t>(j - 1)] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
      cur[static_cast<std::size_t>(j)] =
          std::min({sub, prev[static_cast<std::size_t>(j)] + 1, cur[static_cast<std::size_t>(j - 1)] + 1});
    }
    std::swap(prev, cur);
  }
  return std::max(0.0, 1.0 - static_cast<double>(prev.back()) / static_cast<double>(ref.size()));
}
}  // namespace SpeechFixtures
