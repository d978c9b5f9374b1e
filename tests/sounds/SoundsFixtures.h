#pragma once
// Audio made on the spot by ffmpeg and espeak-ng, as WAV or as ADTS AAC
// like the recorder's segments, and runs of the built quillon-sounds.
#include "core/ChildProcess.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <ostream>

namespace SoundsFixtures {
enum class Format { Wav, Aac };

inline void PrintTo(Format format, std::ostream* os) { *os << (format == Format::Wav ? "WAV" : "ADTS AAC"); }

inline QString suffix(Format format) { return format == Format::Wav ? QStringLiteral(".wav") : QStringLiteral(".aac"); }

// 48 kHz stereo, the recorder's capture format; AAC at its default bitrate.
inline QStringList outputArgs(Format format, const QString& path) {
  QStringList args{QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-ac"), QStringLiteral("2")};
  if (format == Format::Aac)
    args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("64k")
         << QStringLiteral("-f") << QStringLiteral("adts");
  return args << path;
}

inline bool ffmpeg(const QStringList& args) {
  ChildRequest r{QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                             QStringLiteral("-nostdin"), QStringLiteral("-y")} + args};
  r.timeLimit = 120;
  return ChildProcess::run(r).ok();
}

// `seconds` of a lavfi source (anullsrc, aevalsrc, sine) in `dir`; empty on failure.
inline QString synthesize(const QString& dir, const QString& name, const QString& source, double seconds, Format format) {
  const QString path = QDir(dir).filePath(name + suffix(format));
  const QStringList args = QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source,
                                       QStringLiteral("-t"), QString::number(seconds)} + outputArgs(format, path);
  return ffmpeg(args) ? path : QString();
}

// A sentence spoken by espeak-ng in `dir`; empty on failure.
inline QString speak(const QString& dir, const QString& name, const QString& text, Format format) {
  const QString voice = QDir(dir).filePath(name + QStringLiteral("-espeak.wav"));
  ChildRequest say{QStringLiteral("espeak-ng"), {QStringLiteral("-w"), voice, text}};
  say.timeLimit = 60;
  if (!ChildProcess::run(say).ok()) return {};
  const QString path = QDir(dir).filePath(name + suffix(format));
  return ffmpeg(QStringList{QStringLiteral("-i"), voice} + outputArgs(format, path)) ? path : QString();
}

struct ToolRun {
  QByteArray out, err;
  int status = -1;
  bool ran = false;
};

inline ToolRun sounds(const QStringList& args, const QString& workingDir = {}) {
  ChildRequest r{QStringLiteral(QUILLON_SOUNDS_PATH), args};
  r.timeLimit = 300;
  r.workingDir = workingDir;
  const ChildResult result = ChildProcess::run(r);
  return {result.out, result.err, result.exitCode, result.started && !result.timedOut && !result.crashed};
}

inline QList<QJsonObject> lines(const QByteArray& out) {
  QList<QJsonObject> objects;
  for (const QByteArray& line : out.split('\n'))
    if (!line.isEmpty()) objects.append(QJsonDocument::fromJson(line).object());
  return objects;
}

inline double score(const QJsonObject& line, const char* label) {
  return line.value(QStringLiteral("s")).toObject().value(QLatin1String(label)).toDouble();
}
}  // namespace SoundsFixtures
