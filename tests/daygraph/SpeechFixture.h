#pragma once
// Speech made by the test: synthetic voices of different pitch (espeak-ng),
// joined and encoded as the recorder does (ffmpeg).
#include "core/ChildProcess.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

namespace Speech {
struct Voice {
  const char* variant;
  const char* pitch;
};
inline const Voice low{"en-us+m3", "25"}, high{"en-us+f3", "85"};

inline bool tool(const QString& program, const QStringList& args) {
  ChildRequest r;
  r.program = program;
  r.args = args;
  r.timeLimit = 120;
  return ChildProcess::run(r).ok();
}

inline QString say(const QString& dir, const QString& name, const Voice& v, const char* text) {
  const QString wav = dir + "/" + name + ".wav";
  EXPECT_TRUE(tool("espeak-ng", {"-v", v.variant, "-p", v.pitch, "-s", "150", "-w", wav, text}));
  return wav;
}

inline double lengthOf(const QString& wav) {  // 16-bit mono after a 44-byte header
  return double(QFileInfo(wav).size() - 44) / (2 * 22050);
}

// The pieces one after the other, as a 64 kbit/s AAC segment.
inline void join(const QStringList& pieces, const QString& out) {
  QStringList args{"-nostdin", "-v", "error", "-y"};
  QString filter;
  for (int i = 0; i < pieces.size(); ++i) {
    args << "-i" << pieces[i];
    filter += QStringLiteral("[%1:a]").arg(i);
  }
  args << "-filter_complex" << filter + QStringLiteral("concat=n=%1:v=0:a=1").arg(pieces.size()) << "-ar" << "16000"
       << "-ac" << "1" << "-c:a" << "aac" << "-b:a" << "64k" << "-f" << "adts" << out;
  ASSERT_TRUE(tool("ffmpeg", args));
}
}  // namespace Speech
