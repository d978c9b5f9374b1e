/*
 * Tests UserDefaults, a JSON settings file read through typed getters, and SettingsStore, which
 * keeps one such file per suite in one folder. Each test writes or edits the file on disk, opens
 * it through UserDefaults, and checks the result. The areas covered are typed reads, batched
 * writes, salvage of a broken file, merging of edits made on disk while the object lives, and the
 * naming of suite files.
 */
#include "core/Json.h"
#include "core/Settings.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(UserDefaults, TypedReadsFollowThePlatformRules) {
  const QString dir = TestEnv::freshDir();
  // Each key holds a different kind of JSON value so the typed reads below can be compared: a
  // Boolean, numbers, texts that look like flags or numbers, and an empty text.
  TestEnv::writeFile(dir + QStringLiteral("/s.json"), R"({
    "flagTrue": true, "flagNum": 1, "flagText": "YES", "flagNo": "no",
    "seg": 15, "segText": "30 minutes", "frac": 2.5, "days": "5", "empty": ""
  })");
  UserDefaults d(dir + QStringLiteral("/s.json"));

  EXPECT_TRUE(d.boolForKey(QStringLiteral("flagTrue")));
  EXPECT_TRUE(d.boolForKey(QStringLiteral("flagNum")));
  // The text YES reads as true and no as false, so boolForKey accepts some texts as well as
  // Booleans and numbers.
  EXPECT_TRUE(d.boolForKey(QStringLiteral("flagText")));
  EXPECT_FALSE(d.boolForKey(QStringLiteral("flagNo")));
  EXPECT_FALSE(d.boolForKey(QStringLiteral("missing")));
  EXPECT_TRUE(d.boolForKey(QStringLiteral("missing"), true));       // reader's default for absent
  EXPECT_TRUE(d.boolForKey(QStringLiteral("flagNum"), true));       // a number is not a stored Boolean
  // storedBool gives a value only for a JSON Boolean, so the text YES gives none even though
  // boolForKey reads it as true.
  EXPECT_FALSE(d.storedBool(QStringLiteral("flagText")).has_value());

  EXPECT_EQ(d.integerForKey(QStringLiteral("seg")), 15);
  // integerForKey takes 30 out of the text "30 minutes" and cuts 2.5 down to 2.
  EXPECT_EQ(d.integerForKey(QStringLiteral("segText")), 30);
  EXPECT_EQ(d.integerForKey(QStringLiteral("frac")), 2);
  EXPECT_EQ(d.storedInteger(QStringLiteral("days")), std::nullopt);  // the text "5" is not a stored integer
  // storedInteger is strict: a fractional number gives nothing, and only a whole JSON number such
  // as 15 comes back.
  EXPECT_EQ(d.storedInteger(QStringLiteral("frac")), std::nullopt);
  EXPECT_EQ(d.storedInteger(QStringLiteral("seg")), 15);

  // An empty text is present and comes back as an empty string, unlike a missing key, which gives
  // no value at all.
  EXPECT_EQ(d.stringForKey(QStringLiteral("empty")), QString());
  EXPECT_FALSE(d.stringForKey(QStringLiteral("missing")).has_value());
}

TEST(UserDefaults, ChangesPersistAtomicallyAndBatchWritesOnce) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/cfg/s.json");
  {
    UserDefaults d(path);
    // The Batch holds every set until it goes out of scope at the end of the block, and only then
    // is the file written, once.
    UserDefaults::Batch batch(d);
    d.set(QStringLiteral("bitrate"), "64k");
    d.set(QStringLiteral("segmentMin"), 60);
    EXPECT_FALSE(QFileInfo::exists(path));  // held until the batch ends
  }
  EXPECT_TRUE(QFileInfo::exists(path));
  // The file is created inside the new cfg folder with no group or other permission bits.
  EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0);

  UserDefaults again(path);
  EXPECT_EQ(again.stringForKey(QStringLiteral("bitrate")), QStringLiteral("64k"));
  EXPECT_EQ(again.storedInteger(QStringLiteral("segmentMin")), 60);
  again.remove(QStringLiteral("bitrate"));
  // A fresh UserDefaults on the same path shows that remove reached the disk at once, with no
  // batch.
  EXPECT_FALSE(UserDefaults(path).contains(QStringLiteral("bitrate")));
}

TEST(UserDefaults, AFileThatDoesNotParseIsKeptAsideAndWhatCanBeReadIsKept) {
  const QString dir = TestEnv::freshDir();
  const QString path = dir + QStringLiteral("/s.json");
  // The hand edit has a doubled comma, the misspelled literal tru and a trailing comma, so the
  // whole document fails to parse as JSON.
  const QByteArray handEdit = R"({"outputDir": "/srv/rec", "retentionHours": 72,, "alwaysOn": tru, "recShortcut": "ctrl+opt+p",})";
  TestEnv::writeFile(path, handEdit);
  UserDefaults d(path);
  EXPECT_EQ(d.stringForKey(QStringLiteral("outputDir")), QStringLiteral("/srv/rec"));
  EXPECT_EQ(d.storedInteger(QStringLiteral("retentionHours")), 72);
  EXPECT_EQ(d.stringForKey(QStringLiteral("recShortcut")), QStringLiteral("ctrl+opt+p"));
  // alwaysOn, whose value tru cannot be read, is dropped, while the keys around it are kept.
  EXPECT_FALSE(d.contains(QStringLiteral("alwaysOn")));

  // takeKeptAside names the copy made of the unreadable file, and does so only once, so the owner
  // is told a single time.
  const auto aside = d.takeKeptAside();
  ASSERT_TRUE(aside);
  EXPECT_TRUE(aside->startsWith(path + QStringLiteral(".unreadable-")));
  EXPECT_EQ(TestEnv::readFile(*aside), handEdit) << "the owner's file is kept as it was";
  EXPECT_FALSE(d.takeKeptAside()) << "said once";
  // The original path now holds the salvaged keys as valid JSON.
  const auto rewritten = Json::decodeObject(TestEnv::readFile(path));
  ASSERT_TRUE(rewritten) << "what was read is written back at once";
  EXPECT_EQ(rewritten->value(QStringLiteral("outputDir")).toString(), QStringLiteral("/srv/rec"));
}

TEST(UserDefaults, WhatCanBeReadFromABrokenDocument) {
  // Keys that survive salvage, case by case: an unreadable value loses only its own key, a brace
  // inside a string within a nested array does not end the object, a missing closing brace is
  // tolerated, and text that is no object gives nothing.
  const struct {
    const char* text;
    QStringList keys;
  } cases[] = {
      {R"({"a": 1,, "b": "x"})", {"a", "b"}},
      {R"({"a": 1, "b": 2,})", {"a", "b"}},
      {R"({"a": {"n": [1, "}", 2]}, "b": tru, "c": false})", {"a", "c"}},
      {R"({"a": "x, y", "b": 2)", {"a", "b"}},
      {R"(not json at all)", {}},
  };
  for (const auto& c : cases) {
    const QString path = TestEnv::freshDir() + QStringLiteral("/s.json");
    TestEnv::writeFile(path, c.text);
    // snapshot().keys() come back in sorted order, which is how the expected lists are written.
    EXPECT_EQ(UserDefaults(path).snapshot().keys(), c.keys) << c.text;
  }
}

// The owner edits the file while the application runs: the edit survives
// the application's next write, and the application hears about it.
TEST(UserDefaults, AnEditOnDiskSurvivesTheNextWrite) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/s.json");
  UserDefaults d(path);
  d.set(QStringLiteral("mine"), 1);
  d.set(QStringLiteral("shared"), 1);
  // An edit written behind the object's back: shared becomes 2 and theirs is added.
  TestEnv::writeFile(path, R"({"mine": 1, "shared": 2, "theirs": true})");
  d.set(QStringLiteral("shared"), 1);  // unchanged here: no write over their 2
  // Setting a new key writes the file, and the written file must merge the values on disk rather
  // than replace them with the object's own.
  d.set(QStringLiteral("later"), "x");
  const auto file = Json::decodeObject(TestEnv::readFile(path)).value_or(QJsonObject());
  EXPECT_EQ(file.value(QStringLiteral("shared")).toInt(), 2);
  EXPECT_TRUE(file.value(QStringLiteral("theirs")).toBool());
  EXPECT_EQ(file.value(QStringLiteral("later")).toString(), QStringLiteral("x"));
  // refreshFromDisk reports true when the file brought in values the object lacked, and false on a
  // second call with nothing new.
  EXPECT_TRUE(d.refreshFromDisk()) << "their values came in";
  EXPECT_FALSE(d.refreshFromDisk());

  // A later edit that drops keys is taken in full: mine becomes 5 and theirs is gone.
  TestEnv::writeFile(path, R"({"mine": 5})");
  EXPECT_TRUE(d.refreshFromDisk());
  EXPECT_EQ(d.integerForKey(QStringLiteral("mine")), 5);
  EXPECT_FALSE(d.contains(QStringLiteral("theirs")));
}

TEST(SettingsStore, SuitesAreSeparateFilesInOneFolder) {
  const QString dir = TestEnv::freshDir();
  SettingsStore store(dir);
  store.standard().set(QStringLiteral("appPresence"), "dock");
  store.suite(QStringLiteral("qa.suite")).set(QStringLiteral("appPresence"), "menubar");
  // A suite name containing ../ must not lead out of the folder; the checks below show its file
  // stays under dir with no /../ in its path.
  store.suite(QStringLiteral("../escape")).set(QStringLiteral("k"), 1);
  // A new store on the same folder reads both files back, so standard and qa.suite each keep their
  // own appPresence.
  EXPECT_EQ(SettingsStore(dir).standard().stringForKey(QStringLiteral("appPresence")), QStringLiteral("dock"));
  EXPECT_EQ(SettingsStore(dir).suite(QStringLiteral("qa.suite")).stringForKey(QStringLiteral("appPresence")),
            QStringLiteral("menubar"));
  EXPECT_TRUE(store.suite(QStringLiteral("../escape")).filePath().startsWith(dir + QStringLiteral("/")));
  EXPECT_FALSE(store.suite(QStringLiteral("../escape")).filePath().contains(QStringLiteral("/../")));
}
