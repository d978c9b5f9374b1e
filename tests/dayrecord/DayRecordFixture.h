/*
 * Gives the day-record tests a shared base: each test gets fresh record and support folders, a UTC
 * zone, and a DayMemory on a fake clock set to 10:00 UTC on 2026-11-18. SetUp gives the memory its
 * support folder before its root. TearDown calls flushIO on whatever memory is left, so a test
 * that resets it skips that step.
 */
#pragma once
#include "core/Clock.h"
#include "dayrecord/DayMemory.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <cstdlib>

// Seconds since the epoch of a UTC wall time. The seconds argument is added as a double so
// fractions survive: utcAt(2026, 11, 18, 10, 0, 0.5) is the 10:00 value plus 0.5.
inline double utcAt(int y, int mo, int d, int h, int mi, double s) {
  return static_cast<double>(QDateTime(QDate(y, mo, d), QTime(h, mi, 0), QTimeZone::utc()).toSecsSinceEpoch()) + s;
}

using TestEnv::ScopedZone;

// The owner as a day line's speaker.
inline const std::optional<QString> you = QStringLiteral("You");

// A private day record over a fresh root, in UTC, on a fake clock.
class DayRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = TestEnv::freshDir(QStringLiteral("rec"));
    support = TestEnv::freshDir(QStringLiteral("support"));
    memory = std::make_unique<DayMemory>(clock);
    memory->setSupportDir(support);
    memory->setRoot(root);
  }
  void TearDown() override {
    if (memory) memory->flushIO();
  }

  QString dayFile(const QString& day) const { return root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"); }
  // linesOf unwraps the read result with value() and no check, so it expects the day file to be
  // readable.
  std::vector<DayLine> linesOf(const QString& day) const { return DayMemory::readDayFile(dayFile(day)).value(); }

  // As a member, the zone holds for the whole test, through SetUp and TearDown.
  ScopedZone zone{"UTC"};
  FakeClock clock{utcAt(2026, 11, 18, 10, 0, 0)};
  QString root;
  QString support;
  std::unique_ptr<DayMemory> memory;
};
