#include "calls/OpenCall.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
const OpenCall::Saved kMeeting{1000, 4000, {"Zoom"}, QStringLiteral("Weekly sync")};
const OpenCall::Saved kNoMeeting{1000, 4000, {"Zoom"}, std::nullopt};
}  // namespace

TEST(OpenCall, ResumesInsideTheSameMeetingOrShortlyWithoutOne) {
  struct Case {
    const char* name;
    OpenCall::Saved saved;
    double gap;
    std::optional<QString> eventNow;
    bool resumes;
  };
  const Case cases[] = {
      {"same meeting 600 s", kMeeting, 600, "Weekly sync", true},
      {"same meeting 601 s", kMeeting, 601, "Weekly sync", false},
      {"no meeting 180 s", kNoMeeting, 180, std::nullopt, true},
      {"no meeting 181 s", kNoMeeting, 181, std::nullopt, false},
      {"an empty title is no meeting", {1000, 4000, {}, QString()}, 181, "Weekly sync", false},
      {"a different meeting, 1 s", kMeeting, 1, "Standup", false},
      {"saved meeting, none now, 180 s", kMeeting, 180, std::nullopt, true},
      {"saved meeting, none now, 181 s", kMeeting, 181, std::nullopt, false},
      {"a clock run back", kMeeting, -1, "Weekly sync", false},
      {"a start after the last sighting", {5000, 4000, {}, std::nullopt}, 10, std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OpenCall::resumes(c.saved, c.saved.lastSeen + c.gap, c.eventNow), c.resumes) << c.name;
}

TEST(OpenCall, TheFileRoundTripsPrivatelyAndBadFilesReadAsNone) {
  const QString path = TestEnv::freshDir() + "/support/open-call.json";
  OpenCall::save(kNoMeeting, path);
  EXPECT_EQ(OpenCall::load(path), kNoMeeting);
  EXPECT_FALSE(TestEnv::readFile(path).contains("event")) << "an absent event leaves its key out";
  EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "private to the owner";
  OpenCall::save(kMeeting, path);
  EXPECT_EQ(OpenCall::load(path), kMeeting);
  for (const QByteArray bad : {QByteArray("{\"start\":1,\"lastSeen\":2}"), QByteArray("{\"start\":\"1\",\"lastSeen\":2,\"apps\":[]}"),
                               QByteArray("[1]"), QByteArray("{\"start\":1,\"lastSeen\":2,\"apps\":[1]}")}) {
    TestEnv::writeFile(path, bad);
    EXPECT_FALSE(OpenCall::load(path)) << bad.constData();
  }
  OpenCall::clear(path);
  EXPECT_FALSE(QFileInfo::exists(path));
  OpenCall::clear(path);  // a missing file is no failure
}

TEST(OpenCall, SelftestReportsItsElevenChecksPassed) {
  QStringList failed;
  int checks = 0;
  OpenCall::selftest([&](bool ok, const QString& name) {
    ++checks;
    if (!ok) failed << name;
  });
  EXPECT_EQ(checks, 11);
  EXPECT_TRUE(failed.isEmpty()) << failed.join('\n').toStdString();
}
