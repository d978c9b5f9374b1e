/*
 * Tests the plain builder that turns StatusMenuInputs into the fields of a StatusMenuState, and
 * its elapsed-time formatter. Inputs are filled field by field against a fixed clock, and the
 * output is compared as text. Plaud details are read from a JSON file on disk, so that case writes
 * files into a fresh folder.
 */
#include "app/StatusMenuState.h"
#include "core/DayNames.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {
// A fixed epoch time, so elapsed values are exact.
constexpr double kNow = 1'780'000'000;
}

TEST(StatusMenuState, ElapsedTexts) {
  // No start and a start in the future (-5 s) both show 0:00. 247.9 s drops its fraction to 247 =
  // 4:07. From 3600 s on, hours appear: 3729 s is 1 h 2 min 9 s, shown as 1:02:09.
  EXPECT_EQ(elapsed(std::nullopt, kNow), QStringLiteral("0:00"));
  for (const auto& [seconds, text] : std::vector<std::pair<double, const char*>>{
           {0, "0:00"}, {247.9, "4:07"}, {3599, "59:59"}, {3600, "1:00:00"}, {3729, "1:02:09"}, {-5, "0:00"}})
    EXPECT_EQ(elapsed(kNow - seconds, kNow), QLatin1String(text)) << seconds;
}

TEST(StatusMenuState, SublineTakesTheFirstThatApplies) {
  struct Case {
    const char* name;
    std::function<void(StatusMenuInputs&)> given;
    const char* subline;
  };
  // The cases run from highest to lowest priority. Each one also sets conditions that lower rules
  // would match, which shows the first matching rule wins: pause, off the record, call with
  // partner, call, recording, Always On, nothing.
  const std::vector<Case> cases = {
      {"paused beats off the record",
       [](StatusMenuInputs& in) {
         in.paused = true;
         in.offRecordSince = kNow;
         in.callOn = true;
       },
       "Vadiz Mode: nothing is captured until you resume"},
      {"off the record beats a call",
       [](StatusMenuInputs& in) {
         in.offRecordSince = kNow;
         in.callOn = true;
       },
       "Nothing said now is written down"},
      {"a call with a known partner",
       [](StatusMenuInputs& in) {
         in.callOn = in.recording = true;
         in.callPartner = QStringLiteral("Ana");
       },
       "Call with Ana · voices labeled"},
      {"a call with nobody known", [](StatusMenuInputs& in) { in.callOn = true; },
       "Call · you and the other side labeled"},
      {"recording", [](StatusMenuInputs& in) { in.recording = in.alwaysOn = true; }, "Mic only (no call, media stays out)"},
      {"Always On waiting", [](StatusMenuInputs& in) { in.alwaysOn = true; },
       "Listening starts when the microphone is ready"},
      {"nothing on", [](StatusMenuInputs&) {}, "Turn on Always On or start a recording"},
  };
  for (const Case& c : cases) {
    // Fresh inputs for every case, so no field carries over from the case before.
    StatusMenuInputs in;
    in.now = kNow;
    c.given(in);
    EXPECT_EQ(statusMenuState(in).subline, QString::fromUtf8(c.subline)) << c.name;
  }
}

TEST(StatusMenuState, FieldsFromTheirSources) {
  StatusMenuInputs in;
  in.now = kNow;
  in.startedAt = kNow - 247;
  in.version = QStringLiteral("2.4");
  in.updateStatusLine = QStringLiteral("Updates: on");
  StatusMenuState m = statusMenuState(in);
  // A start time alone gives no elapsed text; recording must be on.
  EXPECT_TRUE(m.elapsed.isEmpty());  // not recording
  EXPECT_EQ(m.version, QStringLiteral("Quillon 2.4"));
  EXPECT_FALSE(m.news);
  EXPECT_FALSE(m.lostPermissions);
  EXPECT_FALSE(m.alwaysOn);

  in.recording = true;
  in.buildNumber = QStringLiteral("311");
  in.offRecordSince = kNow - 60;
  in.keepingFrom = kNow - 120;
  in.lostPermissionTitles = {QStringLiteral("Screen Recording"), QStringLiteral("Microphone"),
                             QStringLiteral("Calendars")};
  m = statusMenuState(in);
  EXPECT_EQ(m.elapsed, QStringLiteral("4:07"));
  // The build number is added in parentheses after the version.
  EXPECT_EQ(m.version, QStringLiteral("Quillon 2.4 (311)"));
  EXPECT_EQ(m.offRecordSince, DayNames::clock(kNow - 60));
  EXPECT_EQ(m.keepingSince, DayNames::clock(kNow - 120));
  // Lost permission titles are joined with " and " in the given order.
  EXPECT_EQ(m.lostPermissions, QStringLiteral("Screen Recording and Microphone and Calendars"));

  for (const auto& [line, news] : std::vector<std::pair<const char*, bool>>{{"Update 2.5 READY to install", true},
                                                                            {"Couldn't reach the update feed", true},
                                                                            {"Download failed", true},
                                                                            {"Updates: on", false}}) {
    in.updateStatusLine = QString::fromUtf8(line);
    // Ready, unreachable and failed update lines become news, carrying the line itself. The
    // routine "Updates: on" gives none.
    EXPECT_EQ(statusMenuState(in).news, news ? std::optional<QString>(in.updateStatusLine) : std::nullopt) << line;
  }
}

TEST(StatusMenuState, PlaudDetailIsTheLastSyncOrNothing) {
  const QString dir = TestEnv::freshDir(QStringLiteral("plaud"));
  StatusMenuInputs in;
  in.plaudConnected = true;
  in.plaudStatePath = dir + QStringLiteral("/plaud-state.json");
  // A missing file, text that is not JSON, a JSON array, an object without last_sync, and a
  // last_sync that is not a number all give an empty detail. Connected stays true throughout.
  EXPECT_TRUE(statusMenuState(in).plaudDetail.isEmpty());  // missing
  for (const char* text : {"not json", "[1, 2]", "{\"other\": 1}", "{\"last_sync\": \"yesterday\"}"}) {
    TestEnv::writeFile(in.plaudStatePath, text);
    const StatusMenuState m = statusMenuState(in);
    EXPECT_TRUE(m.plaudDetail.isEmpty()) << text;
    EXPECT_TRUE(m.plaudConnected);
  }
  TestEnv::writeFile(in.plaudStatePath, "{\"last_sync\": 1780000000}");
  // Only a numeric last_sync becomes the detail, formatted as a clock time.
  EXPECT_EQ(statusMenuState(in).plaudDetail, DayNames::clock(1780000000));
  in.plaudConnected = false;
  // Once disconnected, the detail is empty even with a valid file.
  EXPECT_TRUE(statusMenuState(in).plaudDetail.isEmpty());
}
