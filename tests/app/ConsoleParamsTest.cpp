/*
 * Checks the ConsoleParams checks on their own. Each check takes an optional text and returns it
 * unchanged only when it has the exact accepted form, and otherwise returns no value. A table of
 * cases drives the first test, pairing each passing form with near misses that must fail. The
 * second test checks that baa fills in today and v1 for a missing date and version. It also checks
 * that baa keeps an https document link and drops links of other schemes.
 */
#include "app/ConsoleParams.h"

#include <gtest/gtest.h>

using ConsoleParams::Param;

namespace {
// Wraps UTF-8 text as a present Param; rows with no input use std::nullopt instead.
Param p(const char* text) { return QString::fromUtf8(text); }
}  // namespace

TEST(ConsoleParams, EachCheckPassesItsFormOnly) {
  struct Case {
    const char* what;
    Param given, want;
    // A std::function lets lambdas and plain functions such as ConsoleParams::day share one column
    // of the table.
    std::function<Param(const Param&)> check;
  };
  // listedKey is given the list to match against; binding the icon and halo lists here gives both
  // the one-argument shape the table needs.
  auto icon = [](const Param& v) { return ConsoleParams::listedKey(v, Icons::kIcons()); };
  auto halo = [](const Param& v) { return ConsoleParams::listedKey(v, Icons::kHaloStyles()); };
  // Each row pairs a pass with its near misses. Keys are case-sensitive and a label is not a key.
  // voiceLabel takes "Voice 123456" (12 characters) but not 13 characters or a lower-case v. day
  // needs yyyy-MM-dd with two-digit month and day, ASCII digits and nothing after.
  const Case cases[] = {
      {"an icon key", p("fan-slate"), p("fan-slate"), icon},
      {"an icon key in other case", p("Fan-Slate"), std::nullopt, icon},
      {"an icon label", p("Fan slate"), std::nullopt, icon},
      {"no icon key", std::nullopt, std::nullopt, icon},
      {"a halo key", p("E"), p("E"), halo},
      {"a small halo key", p("e"), std::nullopt, halo},
      {"a label of twelve", p("Voice 123456"), p("Voice 123456"), ConsoleParams::voiceLabel},
      {"a label of thirteen", p("Voice 1234567"), std::nullopt, ConsoleParams::voiceLabel},
      {"a small v", p("voice 123456"), std::nullopt, ConsoleParams::voiceLabel},
      {"no label", std::nullopt, std::nullopt, ConsoleParams::voiceLabel},
      {"a day", p("2026-03-09"), p("2026-03-09"), ConsoleParams::day},
      {"a one-digit month", p("2026-3-09"), std::nullopt, ConsoleParams::day},
      {"a one-digit day", p("2026-03-9"), std::nullopt, ConsoleParams::day},
      {"a day and a time", p("2026-03-09 10:00"), std::nullopt, ConsoleParams::day},
      {"other digits", p("２０２６-03-09"), std::nullopt, ConsoleParams::day},
  };
  // EXPECT_EQ compares optionals, so a missing result matches only a missing want; the case's name
  // tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(c.check(c.given), c.want) << c.what;
}

TEST(ConsoleParams, RecordBaaFillsItsDefaultsAndKeepsOnlyWebLinks) {
  const QString today = QStringLiteral("2026-12-13");
  // An empty date counts as none, so signedAt takes today; version falls back to v1 and a missing
  // link to an empty string.
  const ConsoleParams::Baa bare = ConsoleParams::baa(p(""), std::nullopt, std::nullopt, today);
  EXPECT_EQ(bare.signedAt, today);
  EXPECT_EQ(bare.version, QStringLiteral("v1"));
  EXPECT_EQ(bare.docUrl, QString());

  const ConsoleParams::Baa given = ConsoleParams::baa(p("2026-01-02"), p("v3"), p("https://example.com/baa.pdf"), today);
  EXPECT_EQ(given.signedAt, QStringLiteral("2026-01-02"));
  EXPECT_EQ(given.version, QStringLiteral("v3"));
  EXPECT_EQ(given.docUrl, QStringLiteral("https://example.com/baa.pdf"));

  // A script, local-file or app-command link is dropped even when it is the only value given.
  for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", "ktrcap://delete-everything"})
    EXPECT_EQ(ConsoleParams::baa(std::nullopt, std::nullopt, p(link), today).docUrl, QString()) << link;
}
