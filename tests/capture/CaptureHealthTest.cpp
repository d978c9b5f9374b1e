#include "capture/CaptureHealth.h"
#include "capture/CaptureWatch.h"

#include <gtest/gtest.h>

using CaptureHealth::Problem;

TEST(CaptureHealth, VerdictSettlesThenNamesWhatStopped) {
  const double now = 10'000;
  struct Case {
    double started, buffer;
    bool micOn;
    double micBuffer, micSound;
    std::optional<Problem> want;
  };
  const Case cases[] = {
      {now - 60, 0, true, 0, 0, std::nullopt},                          // settling, however old the stamps
      {now - 61, now - 31, true, now, now, Problem::streamStopped},
      {now - 61, now - 30, true, now, now, std::nullopt},
      {now - 61, now, false, 0, 0, std::nullopt},                       // no microphone, no microphone problem
      {now - 61, now, true, now - 31, now, Problem::micStopped},
      {now - 999, now, true, now, now - 601, Problem::micZeros},
      {now - 999, now, true, now, now - 600, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CaptureHealth::verdict(now, c.started, c.buffer, c.micOn, c.micBuffer, c.micSound), c.want)
        << now - c.started << " " << now - c.buffer;
}

TEST(CaptureHealth, RecoveryWidensAndCooldownsLadder) {
  EXPECT_EQ(CaptureHealth::recovery(Problem::streamStopped, 0), CaptureHealth::Recovery::systemAudio);
  EXPECT_EQ(CaptureHealth::recovery(Problem::micZeros, 0), CaptureHealth::Recovery::mic);
  EXPECT_EQ(CaptureHealth::recovery(Problem::micStopped, 1), CaptureHealth::Recovery::full);
  const std::pair<std::optional<int>, double> ladder[] = {{std::nullopt, 300}, {0, 60}, {1, 60}, {2, 120}, {3, 300}, {9, 300}};
  for (const auto& [retry, seconds] : ladder)
    EXPECT_EQ(CaptureHealth::cooldown(Problem::streamStopped, retry), seconds) << retry.value_or(-1);
  EXPECT_EQ(CaptureHealth::cooldown(Problem::micZeros, 2), 1800);
  EXPECT_EQ(CaptureHealth::problemNamed(QStringLiteral("mic sent only silence")), Problem::micZeros);
  EXPECT_EQ(CaptureHealth::problemNamed(QStringLiteral("x")), std::nullopt);
}

TEST(CaptureWatch, HealLadderAndStall) {
  using CaptureWatch::Heal;
  const double now = 1'000'000;
  EXPECT_EQ(CaptureWatch::heal(true, true, false, true, now - 1800, now, false), Heal::relaunch) << "exactly 30 min";
  EXPECT_EQ(CaptureWatch::heal(true, true, false, true, now - 1799, now, true), Heal::nothing);
  EXPECT_EQ(CaptureWatch::stalled(true, false, false, false, false, now - 119, now), 119);
  EXPECT_EQ(CaptureWatch::stalled(true, false, false, false, false, std::nullopt, now), std::nullopt);

  int failed = 0, cases = 0;
  CaptureWatch::selftest([&](bool ok, const QString& message) {
    ++cases;
    if (!ok) ADD_FAILURE() << message.toStdString();
    failed += ok ? 0 : 1;
  });
  EXPECT_EQ(cases, 11);
}
