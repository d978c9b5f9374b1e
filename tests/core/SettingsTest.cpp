#include "core/Json.h"
#include "core/Settings.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(UserDefaults, TypedReadsFollowThePlatformRules) {
  const QString dir = TestEnv::freshDir();
  TestEnv::writeFile(dir + QStringLiteral("/s.json"), R"({
    "flagTrue": true, "flagNum": 1, "flagText": "YES", "flagNo": "no",
    "seg": 15, "segText": "30 minutes", "frac": 2.5, "days": "5", "empty": ""
  })");
  UserDefaults d(dir + QStringLiteral("/s.json"));

  EXPECT_TRUE(d.boolForKey(QStringLiteral("flagTrue")));
  EXPECT_TRUE(d.boolForKey(QStringLiteral("flagNum")));
  EXPECT_TRUE(d.boolForKey(QStringLiteral("flagText")));
  EXPECT_FALSE(d.boolForKey(QStringLiteral("flagNo")));
  EXPECT_FALSE(d.boolForKey(QStringLiteral("missing")));
  EXPECT_TRUE(d.boolForKey(QStringLiteral("missing"), true));       // reader's default for absent
  EXPECT_TRUE(d.boolForKey(QStringLiteral("flagNum"), true));       // a number is not a stored Boolean
  EXPECT_FALSE(d.storedBool(QStringLiteral("flagText")).has_value());

  EXPECT_EQ(d.integerForKey(QStringLiteral("seg")), 15);
  EXPECT_EQ(d.integerForKey(QStringLiteral("segText")), 30);
  EXPECT_EQ(d.integerForKey(QStringLiteral("frac")), 2);
  EXPECT_EQ(d.storedInteger(QStringLiteral("days")), std::nullopt);  // the text "5" is not a stored integer
  EXPECT_EQ(d.storedInteger(QStringLiteral("frac")), std::nullopt);
  EXPECT_EQ(d.storedInteger(QStringLiteral("seg")), 15);

  EXPECT_EQ(d.stringForKey(QStringLiteral("empty")), QString());
  EXPECT_FALSE(d.stringForKey(QStringLiteral("missing")).has_value());
}

TEST(UserDefaults, ChangesPersistAtomicallyAndBatchWritesOnce) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/cfg/s.json");
  {
    UserDefaults d(path);
    UserDefaults::Batch batch(d);
    d.set(QStringLiteral("bitrate"), "64k");
    d.set(QStringLiteral("segmentMin"), 60);
    EXPECT_FALSE(QFileInfo::exists(path));  // held until the batch ends
  }
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);

  UserDefaults again(path);
  EXPECT_EQ(again.stringForKey(QStringLiteral("bitrate")), QStringLiteral("64k"));
  EXPECT_EQ(again.storedInteger(QStringLiteral("segmentMin")), 60);
  again.remove(QStringLiteral("bitrate"));
  EXPECT_FALSE(UserDefaults(path).contains(QStringLiteral("bitrate")));
}

TEST(UserDefaults, UnreadableFileStartsFromDefaults) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/s.json");
  TestEnv::writeFile(path, "{not json");
  UserDefaults d(path);
  EXPECT_FALSE(d.contains(QStringLiteral("x")));
  d.set(QStringLiteral("x"), true);
  EXPECT_TRUE(UserDefaults(path).boolForKey(QStringLiteral("x")));
}

TEST(SettingsStore, SuitesAreSeparateFilesInOneFolder) {
  const QString dir = TestEnv::freshDir();
  SettingsStore store(dir);
  store.standard().set(QStringLiteral("appPresence"), "dock");
  store.suite(QStringLiteral("qa.suite")).set(QStringLiteral("appPresence"), "menubar");
  store.suite(QStringLiteral("../escape")).set(QStringLiteral("k"), 1);
  EXPECT_EQ(SettingsStore(dir).standard().stringForKey(QStringLiteral("appPresence")), QStringLiteral("dock"));
  EXPECT_EQ(SettingsStore(dir).suite(QStringLiteral("qa.suite")).stringForKey(QStringLiteral("appPresence")),
            QStringLiteral("menubar"));
  EXPECT_TRUE(store.suite(QStringLiteral("../escape")).filePath().startsWith(dir + QStringLiteral("/")));
  EXPECT_FALSE(store.suite(QStringLiteral("../escape")).filePath().contains(QStringLiteral("/../")));
}
