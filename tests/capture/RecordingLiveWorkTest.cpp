/*
 * Checks when an update install is held back because recording is in progress. It covers the pure
 * policy that words the reason, the session marks that start and end a hold, and a self-test that
 * must leave the updater's hook as it found it.
 */
#include "capture/RecordingLiveWork.h"

#include <gtest/gtest.h>
#include <cmath>

// The reason appears only when recording is on and not ambient. Minutes round down, so 59 s gives
// 0 min, 60 s gives 1 min and 10800 s gives 180 min. A missing, negative or NaN age drops the
// minute count.
TEST(RecordingHoldPolicy, Reasons) {
  struct Case {
    bool recording;
    std::optional<double> ago;
    bool ambient;
    std::optional<QString> reason;
  } cases[] = {
      {false, 10.0, false, std::nullopt},
      {false, std::nullopt, true, std::nullopt},
      {true, 100.0, true, std::nullopt},
      {true, 5.0, false, QString("a recording is in progress (0 min)")},
      {true, 59.0, false, QString("a recording is in progress (0 min)")},
      {true, 60.0, false, QString("a recording is in progress (1 min)")},
      {true, 10800.0, false, QString("a recording is in progress (180 min)")},
      {true, std::nullopt, false, QString("a recording is in progress")},
      {true, -3.0, false, QString("a recording is in progress")},
      {true, std::nan(""), false, QString("a recording is in progress")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RecordingHoldPolicy::holdReason(c.recording, c.ago, c.ambient), c.reason)
        << c.recording << " " << c.ago.value_or(-1) << " " << c.ambient;
}

TEST(RecordingLiveWork, LateExitOfAnEarlierSessionKeepsTheCurrentMark) {
  const auto a = RecordingLiveWork::noteStarted();
  const auto b = RecordingLiveWork::noteStarted();
  // Session a ending after b has started must not clear the hold, because b's mark is the current
  // one. Only ending b clears it.
  RecordingLiveWork::noteStopped(a);
  EXPECT_TRUE(RecordingLiveWork::holdReason().has_value());
  RecordingLiveWork::noteStopped(b);
  EXPECT_FALSE(RecordingLiveWork::holdReason().has_value());
}

TEST(RecordingLiveWork, SelfTestPassesAndRestoresTheUpdaterHook) {
  bool called = false;
  // The hook set here must still be the one in place after the self-test, and calling it is how
  // the test proves that.
  UpdaterHooks::mustNotInstallNow() = [&] {
    called = true;
    return false;
  };
  EXPECT_TRUE(updateHoldSelfTestFailures().isEmpty());
  ASSERT_TRUE(UpdaterHooks::mustNotInstallNow());
  UpdaterHooks::mustNotInstallNow()();
  EXPECT_TRUE(called);
  EXPECT_FALSE(RecordingLiveWork::holdReason().has_value());
  EXPECT_EQ(runUpdateHoldSelfTest(), 0);
  // Cleared so that later tests see no hook.
  UpdaterHooks::mustNotInstallNow() = nullptr;
}
