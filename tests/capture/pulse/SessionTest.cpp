// Three minutes of recording with one-minute segments and speech played
// into the microphone every 20 s.
#include "capture/CaptureTestAudio.h"
#include "capture/Recorder.h"
#include "platform/audio/PulseAudioSystem.h"
#include "segments/SegmentZones.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>

using namespace CaptureTestAudio;

namespace {
double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// Seconds since 1970 of a segment's name, or NaN.
double nameTime(const QString& name) {
  const auto split = SegmentZones::splitOffset(name);
  return split && split->suffix == ".aac" ? split->t : std::nan("");
}
}  // namespace

TEST(Session, ThreeMinutesCutOnWholeMinutesWithTheSpeechInThem) {
  PulseAudioSystem audio;
  ASSERT_TRUE(audio.available());
  MainScheduler scheduler;
  Recorder rec(audio, scheduler);
  const QString dir = TestEnv::freshDir("session");
  const QString speech = speechWav(TestEnv::freshDir("media"), "this sentence is spoken into the microphone");
  const double speechSeconds = decode(speech).size() / 48000.0;
  ASSERT_GT(speechSeconds, 1.0);

  ASSERT_TRUE(rec.start(true, dir, "64k", 1));
  const double began = nowSeconds();
  const long long pid = rec.encoderPid();
  std::vector<double> plays;
  std::vector<std::unique_ptr<QProcess>> players;
  double nextPlay = began + 5;
  while (nowSeconds() < began + 180) {
    if (nowSeconds() >= nextPlay) {
      auto p = std::make_unique<QProcess>();
      p->start("paplay", {"--device=micsink", speech});
      p->waitForStarted();
      plays.push_back(nowSeconds());
      players.push_back(std::move(p));
      nextPlay += 20;
    }
    TestEnv::waitFor([] { return false; }, 100);
  }
  ASSERT_TRUE(rec.isRecording());
  rec.stop();
  ASSERT_TRUE(TestEnv::waitFor([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));

  const QStringList files = segments(dir);
  ASSERT_GE(files.size(), 3) << files.join(' ').toStdString();
  struct Seg {
    double start;
    std::vector<double> levels;
  };
  std::vector<Seg> segs;
  double total = 0;
  QString described;  // each segment's name relative to the start, and its length
  for (int i = 0; i < files.size(); ++i) {
    const double start = nameTime(files[i]);
    ASSERT_FALSE(std::isnan(start)) << files[i].toStdString();
    ChildRequest probe;
    probe.program = "ffprobe";
    probe.args = {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", dir + "/" + files[i]};
    probe.timeLimit = 30;
    const ChildResult r = ChildProcess::run(probe);
    EXPECT_TRUE(r.ok() && r.out.trimmed().toDouble() > 0) << files[i].toStdString() << r.err.toStdString();
    const auto samples = decode(dir + "/" + files[i]);
    const double seconds = samples.size() / 48000.0;
    total += seconds;
    described +=
        QStringLiteral("%1 at %2 s, %3 s; ").arg(files[i]).arg(start - began, 0, 'f', 2).arg(seconds, 0, 'f', 2);
    if (i > 0) {
      // Cut on the minute (the muxer names a file when it opens it: within a second).
      const long long sec = static_cast<long long>(std::llround(start)) % 60;
      EXPECT_TRUE(sec == 0 || sec == 1 || sec == 59) << files[i].toStdString();
    }
    if (i > 0 && i + 1 < files.size()) EXPECT_NEAR(seconds, 60.0, 1.5) << files[i].toStdString();
    segs.push_back({start, secondLevels(samples)});
  }
  EXPECT_NEAR(total, 180.0, 3.0);
  // The first segment holds the session from its first sample, however late
  // the encoder started.
  EXPECT_NEAR(segs.front().start, began, 1.5) << described.toStdString();

  for (double p : plays) {
    std::size_t at = segs.size();
    for (std::size_t i = 0; i < segs.size(); ++i)
      if (segs[i].start - 1 <= p) at = i;
    ASSERT_LT(at, segs.size());
    const Seg* seg = &segs[at];
    const int from = std::max(0, static_cast<int>(p - seg->start) - 1);
    const int to = static_cast<int>(p - seg->start + speechSeconds) + 1;
    double loud = -120;
    for (int s = from; s <= to && s < static_cast<int>(seg->levels.size()); ++s) loud = std::max(loud, seg->levels[s]);
    // Speech played just before a minute (a player starts late on a busy
    // machine) runs on into the next segment.
    const int past = to - static_cast<int>(seg->levels.size());
    if (past >= 0 && at + 1 < segs.size())
      for (int s = 0; s <= past && s < static_cast<int>(segs[at + 1].levels.size()); ++s)
        loud = std::max(loud, segs[at + 1].levels[s]);
    EXPECT_GT(loud, -40.0) << "speech played " << p - began << " s after the start, looked for " << from << "-" << to
                           << " s into the segment named " << seg->start - began << " s after the start; "
                           << described.toStdString();
  }
}
