#include "calls/RosterCapture.h"
#include "core/JsonLines.h"
#include "support/TestEnv.h"
#include "support/Utf8.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace RosterCapture;

namespace {
}

TEST(RosterCapture, NamesFromParticipantDescriptions) {
  struct Case {
    const char* description;
    const char* name;  // nullptr: none
  };
  const Case cases[] = {
      {"Avery Example, Computer audio unmuted, Video on, active speaker", "Avery Example"},
      {"Avery Example (Host), Computer audio muted, Video on", "Avery Example"},
      {"Avery Example (Host) (me), Computer audio muted", "Avery Example"},
      {"Jordan Sample , Computer audio muted, Video on", "Jordan Sample"},
      {"Zoë Fixture, Computer audio muted, Video off", "Zoë Fixture"},
      {"Lucía de Prueba, Computer audio muted, Video on", "Lucía de Prueba"},
      {"Casey Dummy, hand raised", "Casey Dummy"},
      {"Search, Search", nullptr},
      {"Gallery view", nullptr},
      {"Unmute my audio", nullptr},
      {"Audio options", nullptr},
      {"1/2", nullptr},
      {"View Avery Example's profile", nullptr},
      {"1, Computer audio muted", nullptr},
  };
  for (const Case& c : cases) {
    const auto name = nameFromDescription(s(c.description));
    if (c.name) EXPECT_EQ(name, s(c.name)) << c.description;
    else EXPECT_FALSE(name) << c.description << " gave " << name->toStdString();
  }
  // The same person in capitals and in mixed case: the first form wins.
  EXPECT_EQ(names({s("MORGAN TESTER, Computer audio muted"), s("Gallery view"), s("Morgan Tester, Video on"),
                   s("Zoë Fixture, Video on"), s("ZOE FIXTURE, Video on")}),
            (QStringList{s("MORGAN TESTER"), s("Zoë Fixture")}));
}

TEST(RosterCapture, NamesFromRecognisedLines) {
  struct Case {
    const char* line;
    const char* name;
  };
  const Case cases[] = {
      {"Unmute", nullptr},
      {"Participants", nullptr},
      {"Stop Video", nullptr},
      {"10:42", nullptr},
      {"Recording", nullptr},
      {"3", nullptr},
      {"Share Screen", nullptr},
      {"Avery Example (Me)", "Avery Example"},
      {"Pieter Van Tester", "Pieter Van Tester"},
      {"Lucía de Prueba", "Lucía de Prueba"},
      {"* Avery Example", "Avery Example"},
      {"/ Avery Example", "Avery Example"},
      {"4 Avery Example", "Avery Example"},
      {"J JORDAN SAMPLE", "JORDAN SAMPLE"},
      {"Alexandra Longname-Fixt...", nullptr},
      {"Alexandra Longname-Fixt\u2026", nullptr},
      {"Pipeline by region", nullptr},
      {"REGISTER HERE x", nullptr},
      {"Osric", "Osric"},
      {"Al", nullptr},
      {"One Two Three Four Five Six", nullptr},
      {"Abcdefghij Klmnopqrstu Vwxyzabcdef Ghijklm", nullptr},  // 41 characters
      {"O'Brien Example", "O'Brien Example"},
      {"Avery Example2", nullptr},
  };
  for (const Case& c : cases) {
    const auto name = nameFromLine(s(c.line));
    if (c.name) EXPECT_EQ(name, s(c.name)) << c.line;
    else EXPECT_FALSE(name) << c.line << " gave " << name->toStdString();
  }
}

TEST(RosterCapture, KeysFoldCaseDiacriticsAndPunctuation) {
  EXPECT_EQ(key(s("  Zoë  O'Brien-FIXTURE ")), s("zoe o brien fixture"));
  EXPECT_EQ(key(s("ÉMILE")), key(s("emile")));
}

TEST(RosterCapture, ARecognisedNameOneLetterOffIsTheSamePersonOnlyOnLongKeys) {
  EXPECT_TRUE(sameByOneLetter(s("Avery Example"), s("Avery Exanple")));
  EXPECT_TRUE(sameByOneLetter(s("Avery Example"), s("Avery Exmple")));
  EXPECT_FALSE(sameByOneLetter(s("Jamie Roth"), s("Jamie Rush")));  // two letters on a 10-letter key
  EXPECT_FALSE(sameByOneLetter(s("Al Bo"), s("Al Bi")));              // key under 8 characters
  EXPECT_FALSE(sameByOneLetter(s("Avery Example"), s("AveryExample")));  // word count differs

  Call call{1, std::nullopt, s("Zoom"), 1, 0, {}};
  EXPECT_EQ(pass(call, {s("Avery Exanple")}, s("ocr"), 1), QStringList{s("Avery Exanple")});
  EXPECT_EQ(pass(call, {s("Avery Example"), s("Jamie Roth"), s("Jamie Rush")}, s("ocr"), 2),
            (QStringList{s("Jamie Roth"), s("Jamie Rush")}));
  ASSERT_EQ(call.people.size(), 3u);
  EXPECT_EQ(call.people[0].passes, 2);
  EXPECT_EQ(call.people[0].name, s("Avery Exanple"));  // text recognition keeps the first spelling

  // The accessibility reading's form replaces a recognised one.
  EXPECT_TRUE(pass(call, {s("Avery Example")}, s("ax"), 3).isEmpty());
  EXPECT_EQ(call.people[0].name, s("Avery Example"));
  EXPECT_EQ(call.people[0].source, s("ax"));
  EXPECT_EQ(call.passes, 3);
  EXPECT_EQ(call.updated, 3);

  // Two accessibility spellings are never merged by a letter.
  Call exact{1, std::nullopt, s("Zoom"), 1, 0, {}};
  EXPECT_EQ(pass(exact, {s("Avery Example"), s("Avery Exanple")}, s("ax"), 1).size(), 2);
}

TEST(RosterCapture, AnHourLongCallKeepsFirstAndLastSightingsAndHandsEachNameOffOnce) {
  const double t0 = 1'795'453'200;
  Call call{t0, s("Weekly"), s("Zoom"), t0, 0, {}};
  QStringList fresh;
  for (int k = 0; k <= 120; ++k) {
    const double elapsed = 30.0 * k;
    QStringList seen = {s("Avery Example"), s("Jordan Sample")};
    if (elapsed < 1200) seen << s("Morgan Tester");
    if (elapsed >= 1800) seen << s("Casey Dummy");
    fresh << pass(call, seen, s("ax"), t0 + elapsed);
  }
  EXPECT_EQ(fresh, (QStringList{s("Avery Example"), s("Jordan Sample"), s("Morgan Tester"), s("Casey Dummy")}));
  ASSERT_EQ(call.people.size(), 4u);
  EXPECT_EQ(call.people[2].lastSeen, t0 + 1170);
  EXPECT_EQ(call.people[2].passes, 40);
  EXPECT_EQ(call.people[3].firstSeen, t0 + 1800);
  EXPECT_EQ(call.people[3].lastSeen, t0 + 3600);
  EXPECT_EQ(call.passes, 121);
}

TEST(RosterCapture, SavesEveryCallOfTheDayAndOneLinePerFreshName) {
  const QString dir = TestEnv::freshDir() + s("/LiveCalls/2026-12-14 000000 Always On");
  const double t0 = 1'795'453'200;
  Call first{t0, s("Weekly"), s("Zoom"), t0, 0, {}};
  const QStringList four = pass(first, {s("Avery Example"), s("Jordan Sample"), s("Morgan Tester"), s("Casey Dummy")},
                                s("ax"), t0 + 60);
  Call second{t0 + 7200, std::nullopt, s("Google Meet"), t0 + 7200, 0, {}};
  const QStringList one = pass(second, {s("Jean-Luc Example")}, s("ocr"), t0 + 7230);
  save(second, one, dir);  // the later call first: the file keeps start order
  save(first, four, dir);

  const QByteArray bytes = TestEnv::readFile(dir + s("/roster.json"));
  const QJsonArray calls = QJsonDocument::fromJson(bytes).object().value(s("calls")).toArray();
  ASSERT_EQ(calls.size(), 2);
  EXPECT_EQ(callFromJson(calls[0].toObject()), first);
  EXPECT_EQ(callFromJson(calls[1].toObject()), second);
  EXPECT_FALSE(calls[1].toObject().contains(s("event")));
  EXPECT_TRUE(bytes.contains("\n    "));  // pretty printed for the owner

  const auto lines = JsonLines::read(dir + s("/roster-new.jsonl"));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], (QJsonObject{{"app", s("Google Meet")}, {"callStart", qint64(t0 + 7200)}, {"event", s("")},
                                   {"name", s("Jean-Luc Example")}, {"source", s("ocr")}, {"ts", qint64(t0 + 7230)}}));
  EXPECT_EQ(lines[4].value(s("name")).toString(), s("Casey Dummy"));
  EXPECT_EQ(lines[4].value(s("event")).toString(), s("Weekly"));

  // The same call again (within a second of its start) replaces its record.
  Call again = first;
  again.callStart += 0.5;
  pass(again, {s("Riley Placeholder")}, s("ax"), t0 + 90);
  save(again, {s("Riley Placeholder")}, dir);
  const QJsonArray after =
      QJsonDocument::fromJson(TestEnv::readFile(dir + s("/roster.json"))).object().value(s("calls")).toArray();
  ASSERT_EQ(after.size(), 2);
  EXPECT_EQ(callFromJson(after[0].toObject())->people.size(), 5u);
  EXPECT_EQ(JsonLines::read(dir + s("/roster-new.jsonl")).size(), 6u);
}

TEST(RosterCapture, AnUndecodableRosterFileIsReplacedByTheCallsWrittenSince) {
  const QString dir = TestEnv::freshDir();
  TestEnv::writeFile(dir + s("/roster.json"), R"({"calls": [{"callStart": 1}], "other": []})");
  Call call{5, std::nullopt, s("Zoom"), 5, 1, {}};
  save(call, {}, dir);
  const QJsonArray calls =
      QJsonDocument::fromJson(TestEnv::readFile(dir + s("/roster.json"))).object().value(s("calls")).toArray();
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(callFromJson(calls[0].toObject()), call);
  EXPECT_FALSE(QFile::exists(dir + s("/roster-new.jsonl")));
}

TEST(RosterCapture, GalleryTestAndTheDaysFolder) {
  EXPECT_TRUE(looksLikeGallery({s("Avery Example"), s("Jordan Sample"), s("Morgan Tester"), s("Casey Dummy"), s("Mute"),
                                s("Participants")}));
  EXPECT_FALSE(looksLikeGallery({s("Avery Example"), s("Jordan Sample"), s("Morgan Tester"), s("Mute"), s("Chat"),
                                 s("Share Screen"), s("Recording")}));  // three candidates only
  EXPECT_FALSE(looksLikeGallery({s("Q3 revenue grew 12%"), s("Pipeline by region"), s("Next steps for the board"),
                                 s("Avery Example"), s("Hiring plan for 2027")}));
  TestEnv::ScopedZone zone("UTC");
  EXPECT_EQ(dayDir(s("/s/LiveCalls"), 1'795'478'399), s("/s/LiveCalls/2026-11-23 000000 Always On"));
  EXPECT_EQ(dayDir(s("/s/LiveCalls"), 1'795'478'400), s("/s/LiveCalls/2026-11-24 000000 Always On"));
}
