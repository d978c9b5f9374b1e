#include "calls/CallEndRules.h"
#include "calls/MeetingEnd.h"
#include "calls/RestartGuard.h"
#include "capture/CaptureRefusal.h"

#include <gtest/gtest.h>

namespace {
constexpr double start = 1'795'453'200;
constexpr double end = start + 1800;
const QString browser = QStringLiteral("com.google.Chrome");

AppSession at(double from, double to) { return {browser, start + from, start + to}; }
}  // namespace

TEST(MeetingEnd, DecidesFromTheSessionsThatCoverTheMeeting) {
  struct Case {
    const char* what;
    std::vector<AppSession> closed, open;
    std::optional<double> next;
    double now;
    MeetingEnd::Decision expected;
  };
  using D = MeetingEnd::Decision;
  const Case cases[] = {
      {"call closed 5 min after the end", {at(0, 2100)}, {}, start + 3600, start + 3600, D::endAt(start + 2100)},
      {"call ended 2 min early", {at(0, 1680)}, {}, start + 3600, start + 3600, D::endAt(end)},
      {"began 31 min before the start", {at(-1860, 2100)}, {}, start + 3600, start + 3600, D::endAt(end)},
      {"began 30 min before the start", {at(-1800, 2100)}, {}, start + 3600, start + 3600, D::endAt(start + 2100)},
      {"stopped 61 s before the end", {at(0, 1739)}, {}, std::nullopt, start + 3600, D::endAt(end)},
      {"open before the cap", {}, {at(0, 2300)}, start + 3600, start + 2310, D::wait()},
      {"open at the cap", {}, {at(0, 4000)}, start + 3600, start + 3600, D::endAt(start + 3600)},
      {"next meeting 30 min after the end", {at(0, 5000)}, {}, start + 3600, start + 5000, D::endAt(start + 3600)},
      {"next meeting before the end", {at(0, 2400)}, {}, start + 1200, start + 5000, D::endAt(end)},
      {"no next meeting: three hours past", {at(0, 34200)}, {}, std::nullopt, start + 37800, D::endAt(end + 10800)},
      {"open without a next meeting", {}, {at(0, 2000)}, std::nullopt, start + 2500, D::wait()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeetingEnd::decide(start, end, c.closed, c.open, c.next, c.now), c.expected) << c.what;
}

TEST(RestartGuard, HoldsTheFourthStartInFiveMinutesUntilTenSecondsAfterTheThird) {
  RestartGuard guard;
  for (double t : {0.0, 20.0, 40.0}) {
    ASSERT_TRUE(guard.allowed(t));
    guard.record(t);
  }
  EXPECT_FALSE(guard.allowed(49.9));
  EXPECT_TRUE(guard.allowed(50));
  // Once the oldest starts are 300 s old they no longer count.
  guard.record(50);
  EXPECT_FALSE(guard.allowed(55));
  EXPECT_TRUE(guard.allowed(320.5));  // only 40 and 50 remain: under the burst
}

TEST(RestartGuard, AnEncoderEndingEveryFourSecondsStartsFewerThan34FilesInFiveMinutes) {
  RestartGuard guard;
  int allowed = 0;
  for (double t = 0; t < 300; t += 4)
    if (guard.allowed(t)) guard.record(t), ++allowed;
  // Three at once, then one each 12 s (the first 4 s step past the spacing): held, never stopped.
  EXPECT_EQ(allowed, 27);
}

TEST(CaptureRefusal, DisplayLossFromTheReasonOrTheStreamErrorOfItsDomain) {
  const QString domain = QStringLiteral("com.apple.ScreenCaptureKit.SCStreamErrorDomain");
  EXPECT_TRUE(CaptureRefusal::isDisplayLoss(CaptureRefusal::StreamError{domain, -3815}, QString()));
  EXPECT_TRUE(CaptureRefusal::isDisplayLoss(std::nullopt, QStringLiteral("no display available (nil)")));
  EXPECT_FALSE(CaptureRefusal::isDisplayLoss(CaptureRefusal::StreamError{domain, -3805}, QString()));
  EXPECT_FALSE(CaptureRefusal::isDisplayLoss(CaptureRefusal::StreamError{QStringLiteral("NSOSStatusErrorDomain"), -3815},
                                             QString()));
  EXPECT_FALSE(CaptureRefusal::isDisplayLoss(std::nullopt, QString()));
  const double expected[] = {2, 5, 15, 30, 30};
  for (int attempt = 0; attempt < 5; ++attempt) EXPECT_EQ(CaptureRefusal::displayRetryDelay(attempt), expected[attempt]);
  EXPECT_EQ(CaptureRefusal::displayRetryDelay(-1), 30);
}

TEST(AudioBackup, CutoffTextsAndTheThirtySecondVerification) {
  EXPECT_FALSE(AudioBackup::cutoff(start - 86400, 0, start));
  EXPECT_FALSE(AudioBackup::cutoff(start - 86400, -3, start));
  EXPECT_FALSE(AudioBackup::cutoff(std::nullopt, 7, start));
  EXPECT_EQ(AudioBackup::cutoff(start - 86400, 7, start), start - 7 * 86400);

  EXPECT_EQ(AudioBackup::describe(0), QStringLiteral("Audio of everything is kept on this computer until you delete it."));
  EXPECT_EQ(AudioBackup::describe(1),
            QStringLiteral("Audio of everything is kept on this computer for 1 day as a backup, then cleared, and only "
                           "after its transcript is saved."));
  EXPECT_EQ(AudioBackup::describe(7),
            QStringLiteral("Audio of everything is kept on this computer for 7 days as a backup, then cleared, and only "
                           "after its transcript is saved."));

  EXPECT_FALSE(AudioBackup::transcriptVerified(1000, 1030));
  EXPECT_TRUE(AudioBackup::transcriptVerified(1000, 1030.5));
  EXPECT_FALSE(AudioBackup::mayDelete(1000, 2000, 1030, true));
  EXPECT_TRUE(AudioBackup::mayDelete(1000, 2000, 1031, true));
  EXPECT_FALSE(AudioBackup::mayDelete(1000, std::nullopt, 5000, true));
}

TEST(CaptureNotice, EndedRecordingNoticesAreStaleLiveOnesStay) {
  EXPECT_TRUE(CaptureNotice::isStale(QStringLiteral("Recording ended early: the encoder stopped.")));
  EXPECT_TRUE(CaptureNotice::isStale(QStringLiteral("System audio capture dropped out at 10:42am")));
  EXPECT_FALSE(CaptureNotice::isStale(QStringLiteral("Call audio is off, so this call keeps only your microphone.")));
  EXPECT_FALSE(CaptureNotice::isStale(QString()));
}
