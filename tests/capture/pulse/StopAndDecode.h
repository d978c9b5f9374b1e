#pragma once
#include "capture/CaptureTestAudio.h"
#include "capture/Recorder.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>

namespace CaptureTestAudio {
// Stops the recorder and waits for its encoder to finish; answers every
// segment of the folder decoded, in order.
inline std::vector<float> stopAndDecode(Recorder& rec, const QString& dir, SessionTimer* session = nullptr) {
  const long long pid = rec.encoderPid();
  if (session) session->stopping();
  rec.stop();
  if (session) session->stopped();
  // A loaded machine can take seconds to encode what was left in the pipe.
  EXPECT_TRUE(TestEnv::waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; })) << "the encoder still runs";
  std::vector<float> all;
  QString listing;
  for (const QString& f : segments(dir)) {
    auto s = decode(dir + "/" + f);
    all.insert(all.end(), s.begin(), s.end());
    listing += QStringLiteral("  %1: %2 bytes, %3 s\n")
                   .arg(f)
                   .arg(QFileInfo(dir + "/" + f).size())
                   .arg(static_cast<double>(s.size()) / 48000.0, 0, 'f', 3);
  }
  // What was found, for a length that is off.
  if (session && !session->holds(static_cast<double>(all.size()) / 48000.0))
    std::fprintf(stderr, "segments of %s:\n%s", qPrintable(dir), qPrintable(listing));
  return all;
}
}  // namespace CaptureTestAudio
