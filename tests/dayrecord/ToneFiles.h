#pragma once
// Audio fixtures for the forget tests: tones encoded by the real ffmpeg, and
// their loudness second by second.
#include "capture/CaptureTestAudio.h"
#include "dayrecord/DayMemory.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace ToneFiles {
// An ADTS AAC file of a 440 Hz tone (or silence at a low rate, for long files).
inline bool make(const QString& path, double seconds, bool silent = false) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QString source = silent ? QStringLiteral("anullsrc=r=8000:cl=mono")
                                : QStringLiteral("sine=frequency=440:sample_rate=48000");
  return DayMemory::ffmpeg({QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                            QStringLiteral("-i"), source, QStringLiteral("-t"), QString::number(seconds),
                            QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                            QString::fromLatin1(silent ? "16k" : "64k"), QStringLiteral("-f"), QStringLiteral("adts"), path}) == 0;
}

inline std::vector<double> levels(const QString& path) { return CaptureTestAudio::secondLevels(CaptureTestAudio::decode(path)); }

// For a span of whole file seconds [from, to]: every second inside it, less
// one at each edge, below `quiet` dB; every second outside it above `loud`.
inline ::testing::AssertionResult silentOnly(const std::vector<double>& db, int from, int to, double quiet = -80,
                                             double loud = -30) {
  if (db.empty()) return ::testing::AssertionFailure() << "nothing decoded";
  for (int s = 0; s < static_cast<int>(db.size()); ++s) {
    if (s > from && s < to - 1 && db[s] >= quiet)
      return ::testing::AssertionFailure() << "second " << s << " reads " << db[s] << " dB inside the span";
    if ((s < from || s >= to) && db[s] <= loud)
      return ::testing::AssertionFailure() << "second " << s << " reads " << db[s] << " dB outside the span";
  }
  return ::testing::AssertionSuccess();
}

inline void setModified(const QString& path, double t) {
  const auto secs = static_cast<time_t>(t);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {secs, static_cast<long>((t - static_cast<double>(secs)) * 1e9)}};
  ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// A recording segment in `folder` named by its start, dated as the encoder
// leaves a finished one (modified at its end). Each length of tone or
// silence is encoded once and copied.
inline QString segment(const QString& folder, double start, double seconds, bool silent = false) {
  static std::map<std::pair<double, bool>, QString> made;
  QString& source = made[{seconds, silent}];
  if (source.isEmpty()) {
    source = TestEnv::freshDir(QStringLiteral("tones")) + QStringLiteral("/tone.aac");
    if (!make(source, seconds, silent)) source.clear();
  }
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + DayMemory::segmentName(start) + QStringLiteral(".aac");
  QFile::remove(path);
  QFile::copy(source, path);
  setModified(path, start + DayMemory::adtsDuration(path).value_or(seconds));
  return path;
}

inline struct timespec modified(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mtim;
}
}  // namespace ToneFiles
