#include "core/Settings.h"
#include "segments/ZoneLedger.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace SegmentZones;

TEST(ZoneLedger, ZoneAtTakesTheLastEntryStartedAtOrBeforeTheMoment) {
  const Ledger ledger{{0, QStringLiteral("America/New_York")},
                      {100, QStringLiteral("Europe/Istanbul")},
                      {200, QStringLiteral("Nowhere/Atlantis")},
                      {300, QStringLiteral("GMT+0300")},
                      {400, QStringLiteral("GMT-0930")}};
  struct Case {
    double t;
    std::optional<int> offsetInJanuary;  // seconds east of UTC; nothing: no zone
  } cases[] = {
      {-1, std::nullopt},   // before the first entry
      {0, -18000},          // exactly at an entry's start
      {99, -18000},
      {100, 10800},         // Istanbul, +3 all year
      {250, std::nullopt},  // an unknown zone is not passed over for an earlier one
      {300, 10800},         // the fixed offsets the seed names
      {1e9, -34200},
  };
  const QDateTime january(QDate(2026, 1, 15), QTime(12, 0), QTimeZone::utc());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    const auto zone = zoneAt(c.t, ledger);
    ASSERT_EQ(zone.has_value(), c.offsetInJanuary.has_value());
    if (zone) EXPECT_EQ(zone->offsetFromUtc(january), *c.offsetInJanuary);
  }
  EXPECT_FALSE(zoneAt(5, {}));
}

TEST(ZoneLedger, StoredValuesReadLeniently) {
  const QString dir = TestEnv::freshDir();
  UserDefaults defaults(dir + QStringLiteral("/settings.json"));
  struct Case {
    const char* stored;
    Ledger want;
  } cases[] = {
      {R"([[0,"America/New_York"],[1794000000.5,"GMT+0300"]])",
       {{0, QStringLiteral("America/New_York")}, {1794000000.5, QStringLiteral("GMT+0300")}}},
      {R"([[0,"A",1],[7,"B"]])", {{7, QStringLiteral("B")}}},      // a triple is dropped
      {R"([[0,3],[7,"B"]])", {{7, QStringLiteral("B")}}},          // a zone that is a number
      {R"([["0","A"]])", {}},                                      // a start that is a text
      {R"([[0,"A"],5])", {}},                                      // an element that is no pair at all
      {R"({"0":"America/New_York"})", {}},                         // a dictionary
      {R"("America/New_York")", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("{\"v\":") + c.stored + "}");
    defaults.set(ledgerKey, doc.object().value(QStringLiteral("v")));
    EXPECT_EQ(load(defaults), c.want);
  }
  defaults.remove(ledgerKey);
  EXPECT_TRUE(load(defaults).empty());

  const Ledger ledger{{0, QStringLiteral("America/New_York")}, {1794160500, QStringLiteral("Europe/Istanbul")}};
  save(defaults, ledger);
  EXPECT_EQ(load(UserDefaults(dir + QStringLiteral("/settings.json"))), ledger);
  EXPECT_EQ(defaults.object(ledgerKey)->toArray().at(1).toArray().at(0).toDouble(), 1794160500);
}

TEST(ZoneLedger, SeedNamesTheCurrentZoneByItsOwnIdWhenTheOffsetFits) {
  const QTimeZone newYork(QByteArrayLiteral("America/New_York"));
  const double t = *moment(QStringLiteral("2026-10-30_09-00-00"), newYork);
  auto named = [](double at, const QTimeZone& zone) { return File{stamp(at, zone) + QStringLiteral(".aac"), at + 1}; };
  const QTimeZone istanbul(QByteArrayLiteral("Europe/Istanbul"));
  // All written at home: one entry of the home zone.
  EXPECT_EQ(seed({named(t, newYork), named(t + 900, newYork)}, newYork),
            (Ledger{{0, QStringLiteral("America/New_York")}}));
  // Written abroad and seeded there: the current zone's own name, not "GMT+0300".
  EXPECT_EQ(seed({named(t, istanbul), named(t + 900, istanbul)}, istanbul),
            (Ledger{{0, QStringLiteral("Europe/Istanbul")}}));
  // A lone last file still counts; the offset form and unpinned births do not.
  EXPECT_EQ(seed({named(t, newYork), named(t + 900, newYork), named(t + 86400, istanbul),
                  {QStringLiteral("2026-10-30_20-00-00+0300.aac"), t},
                  {QStringLiteral("2026-10-30_09-00-00.aac"), t + 1234}},
                 newYork),
            (Ledger{{0, QStringLiteral("America/New_York")}, {t + 86401, QStringLiteral("GMT+0300")}}));
  EXPECT_TRUE(seed({{QStringLiteral("2026-10-30_20-00-00+0300.aac"), t}}, newYork).empty());
}
