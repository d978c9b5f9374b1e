#pragma once
// Spoken audio made on the spot with espeak-ng and sox, the word accuracy of
// a transcript, and the recogniser run over a whole recording; shared by the
// speech tests and the bench.
#include "core/ChildProcess.h"
#include "platform/speech/PocketsphinxDecoder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace SpeechFixtures {
// One sentence as mono 32-bit float at `rate`, with `leadSeconds` of silence
// before and `trailSeconds` after. Empty when a tool is missing or fails.
// `voice`: an espeak-ng voice; empty: its default.
inline std::vector<float> speak(const QString& text, const QString& dir, double rate = 48000,
                                double leadSeconds = 0.3, double trailSeconds = 1.0, const QString& voice = {}) {
  const QString wav = QDir(dir).filePath(QStringLiteral("spoken.wav"));
  const QString raw = QDir(dir).filePath(QStringLiteral("spoken.f32"));
  QStringList args{QStringLiteral("-w"), wav, text};
  if (!voice.isEmpty()) args = QStringList{QStringLiteral("-v"), voice} + args;
  ChildRequest say{QStringLiteral("espeak-ng"), args};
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

// A sentence in an espeak-ng voice as a WAV file.
inline bool speakWav(const QString& text, const QString& voice, const QString& wav) {
  ChildRequest say{QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-w"), wav, text}};
  say.timeLimit = 30;
  return ChildProcess::run(say).ok();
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

// How many of the reference's words the transcript recovered, in order (the
// longest common subsequence of the two word lists).
inline int wordsRecovered(const QString& reference, const QString& heard) {
  const QStringList ref = words(reference), hyp = words(heard);
  std::vector<int> prev(static_cast<std::size_t>(hyp.size()) + 1, 0), cur(prev.size(), 0);
  for (qsizetype i = 1; i <= ref.size(); ++i) {
    for (qsizetype j = 1; j <= hyp.size(); ++j) {
      const auto J = static_cast<std::size_t>(j);
      cur[J] = ref[i - 1] == hyp[j - 1] ? prev[J - 1] + 1 : std::max(prev[J], cur[J - 1]);
    }
    std::swap(prev, cur);
  }
  return prev.back();
}

// The recogniser run over whole recordings, one after the other, as one
// stream: each file decoded by ffmpeg to 16 kHz mono, then the project's
// decoder in 100 ms steps, each utterance ended by its own end-pointer.
// Empty when a file cannot be decoded.
inline QStringList decodeWhole(const QStringList& files) {
  std::vector<std::int16_t> pcm;
  for (const QString& file : files) {
    ChildRequest d{QStringLiteral("ffmpeg"),
                   {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), file,
                    QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("16000"),
                    QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-")}};
    d.timeLimit = 120;
    const ChildResult r = ChildProcess::run(d);
    if (!r.ok()) return {};
    const auto* samples = reinterpret_cast<const std::int16_t*>(r.out.constData());
    pcm.insert(pcm.end(), samples, samples + r.out.size() / 2);
  }
  DecoderSetup setup = PocketsphinxDecoder::open({});
  if (!setup.decoder) return {};
  SpeechDecoder& decoder = *setup.decoder;
  QStringList utterances;
  const auto keep = [&](const SpeechDecoder::Result& r) {
    if (r.ok && !r.text.trimmed().isEmpty()) utterances << r.text.trimmed();
  };
  decoder.begin();
  for (std::size_t at = 0; at < pcm.size(); at += 1600) {
    if (decoder.process(pcm.data() + at, std::min<std::size_t>(1600, pcm.size() - at)).speechEnded) {
      keep(decoder.end());
      decoder.begin();
    }
  }
  keep(decoder.end());
  return utterances;
}
}  // namespace SpeechFixtures
