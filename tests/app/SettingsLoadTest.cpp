/*
 * Tests how loadSettings turns stored defaults into AppSettings, which stored values it ignores or
 * resets, how persist writes the fields back, and how a settings file edited on disk is taken in
 * while the application runs. Each test fills the harness's UserDefaults, calls loadSettings or
 * launch, then checks the fields, the getters derived from them and what is on disk.
 */
#include "app/Harness.h"
#include "core/Json.h"

#include <gtest/gtest.h>

// With nothing stored, every field keeps its construction value or the default shown.
TEST(Settings, EmptyDefaultsKeepTheConstructionValues) {
  Harness h;
  h.app->loadSettings();
  const AppSettings& s = h.app->settings;
  const AppSettings fresh;
  EXPECT_EQ(s.bitrate, fresh.bitrate);
  EXPECT_EQ(s.segmentMin, 60);
  EXPECT_EQ(s.retentionHours, 48);
  EXPECT_EQ(s.keptAudioDays, 7);
  EXPECT_TRUE(s.systemAudioEnabled && s.transcribeEnabled && s.shareSnapshots && s.cloudMemory && s.keepScrub);
  EXPECT_EQ(s.transcribeEngine, "cloud");
  EXPECT_EQ(s.summarizeEngine, "cloud");
  EXPECT_FALSE(s.calendarOn) << "no calendar access";
  EXPECT_TRUE(s.outputDir.endsWith("/Recordings/Marrowby"));
  EXPECT_EQ(h.app->recSegmentMin(), 60);
  h.app->settings.alwaysOn = true;
  // The recording segment length depends on Always On, 60 min when it is off and 15 min when it is
  // on, independent of segmentMin.
  EXPECT_EQ(h.app->recSegmentMin(), 15);
  EXPECT_EQ(h.app->savedDir(), s.outputDir + "/Saved");
  EXPECT_TRUE(h.app->pauseWhenLocked());
  EXPECT_TRUE(h.app->bleedCheckOn());
}

TEST(Settings, StoredValuesAreReadByTheirRules) {
  Harness h;
  UserDefaults& d = h.defaults;
  // Expected: an unknown style falls back to bars, orgEngine local makes both engines local,
  // icloudSync is forced off, calendarOn stays off without calendar access, keptAudioDays given as
  // the string "5" is ignored, and an empty outputDir falls back to the default.
  d.set("vizStyle", "circles");
  d.set("orgEngine", "local");
  d.set("maxPrivacy", true);
  d.set("icloudSync", true);
  d.set("calendarOn", true);
  d.set("keptAudioDays", "5");
  d.set("outputDir", "");
  // An empty bitrate is kept as empty, and segmentMin given as the string "30" is still taken.
  d.set("bitrate", "");
  d.set("segmentMin", "30");
  // A string is not a Boolean, so shareSnapshots stays on and pauseWhenLocked stays true.
  d.set("shareSnapshots", "no");
  d.set("retentionHours", 72);
  d.set("theme", "dark");
  d.set("pauseWhenLocked", "no");
  h.app->loadSettings();
  const AppSettings& s = h.app->settings;
  EXPECT_EQ(s.vizStyle, "bars");
  EXPECT_EQ(s.transcribeEngine, "local");
  EXPECT_EQ(s.summarizeEngine, "local");
  EXPECT_FALSE(s.icloudSync);
  EXPECT_FALSE(s.calendarOn);
  EXPECT_EQ(s.keptAudioDays, 7);
  EXPECT_TRUE(s.outputDir.endsWith("/Recordings/Marrowby"));
  EXPECT_EQ(s.bitrate, "");
  EXPECT_EQ(s.segmentMin, 30);
  EXPECT_TRUE(s.shareSnapshots);
  EXPECT_EQ(s.retentionHours, 72);
  EXPECT_EQ(s.themePref, "dark");
  EXPECT_TRUE(h.app->pauseWhenLocked()) << "only a stored Boolean counts";
  // Persist writes back the corrected values, not the ones that were stored.
  h.app->persist();
  EXPECT_EQ(d.storedBool("calendarOn"), false);
  EXPECT_EQ(d.storedBool("icloudSync"), false);
  EXPECT_EQ(d.storedInteger("keptAudioDays"), 7);
}

TEST(Settings, CalendarAccessTurnsReadingOnUnlessTheOwnerTurnedItOff) {
  for (bool userOff : {false, true}) {
    Harness h;
    // With full calendar access reading turns on, unless calendarUserOff is stored.
    h.calendars.full = true;
    if (userOff) h.defaults.set("calendarUserOff", true);
    h.app->loadSettings();
    EXPECT_EQ(h.app->settings.calendarOn, !userOff);
  }
}

TEST(Settings, PersistWritesTheFieldsAndNothingElseDoes) {
  Harness h;
  h.app->loadSettings();
  h.app->settings.segmentMin = 5;
  // Changing a field writes nothing by itself; only persist stores it, and persist writes no
  // launchAtLogin key.
  EXPECT_FALSE(h.defaults.contains("segmentMin"));
  h.app->persist();
  EXPECT_EQ(h.defaults.storedInteger("segmentMin"), 5);
  EXPECT_FALSE(h.defaults.contains("launchAtLogin"));
  // A fresh UserDefaults on the same file shows the values reached the disk, with theme at its
  // default "system".
  UserDefaults reread(h.defaults.filePath());
  EXPECT_EQ(reread.storedInteger("segmentMin"), 5);
  EXPECT_EQ(reread.stringForKey("theme"), "system");
}

TEST(Settings, AnOffSwitchComesBackOnlyAfterItsHold) {
  for (double hoursAgo : {10.0, 25.0}) {
    Harness h;
    // The hold ends at offAt plus offHoldSeconds; the test expects it to be still live after 10 h
    // and to have run out after 25 h, at which point system audio comes back on, the hold key is
    // removed and the line is logged.
    const double offAt = h.clock.now() - hoursAgo * 3600;
    h.defaults.set("systemAudioEnabled", false);
    h.defaults.set("systemAudioOffUntil", offAt + AppDelegate::offHoldSeconds);
    h.defaults.set("shareSnapshots", false);
    h.app->loadSettings();
    const bool back = hoursAgo > 24;
    EXPECT_EQ(h.app->settings.systemAudioEnabled, back) << hoursAgo;
    EXPECT_EQ(h.defaults.contains("systemAudioOffUntil"), !back);
    EXPECT_EQ(h.logged("Quillon: system audio was off with no live hold; turning it back on so calls keep both sides"),
              back);
    // Snapshots were off with no hold at all: back on at once.
    EXPECT_TRUE(h.app->settings.shareSnapshots);
    EXPECT_EQ(h.defaults.storedBool("shareSnapshots"), true);
  }
}

// The owner turns Always On on by hand while the application runs: the next
// tick takes it in, and the application's next save keeps it.
TEST(Settings, AHandEditWhileRunningIsTakenInAndNotWrittenOver) {
  Harness h;
  h.launch();
  // Saves once so the file exists, then edits it as JSON outside UserDefaults, as a hand edit
  // would.
  h.app->persist();
  QJsonObject file = Json::decodeObject(TestEnv::readFile(h.defaults.filePath())).value_or(QJsonObject());
  file.insert(QStringLiteral("alwaysOn"), true);
  file.insert(QStringLiteral("retentionHours"), 72);
  TestEnv::writeFile(h.defaults.filePath(), Json::encodePretty(file));

  // One tick notices the changed file and reads it again.
  h.ticks(1);
  EXPECT_TRUE(h.app->settings.alwaysOn);
  EXPECT_EQ(h.app->settings.retentionHours, 72);
  EXPECT_TRUE(h.logged("Quillon: settings: the settings file changed on disk; read it again"));
  // The next save changes another field and must keep the hand-edited values rather than writing
  // older ones over them.
  h.app->settings.capturesPaused = true;
  h.app->persist();
  file = Json::decodeObject(TestEnv::readFile(h.defaults.filePath())).value_or(QJsonObject());
  EXPECT_TRUE(file.value(QStringLiteral("alwaysOn")).toBool());
  EXPECT_EQ(file.value(QStringLiteral("retentionHours")).toInt(), 72);
  EXPECT_TRUE(file.value(QStringLiteral("capturesPaused")).toBool());
}
