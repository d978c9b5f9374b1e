#pragma once
#include "segments/MigrationPass.h"
#include "selftest/SelfTestReport.h"

#include <QHash>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <memory>
#include <optional>

// What the zone self-test's groups share: the fixture zones and moments,
// the fixture folders (removed when the run ends), recorded births, and
// the checks' small readers.
namespace SegmentZones::Fixtures {
inline QString s(const char* text) { return QString::fromUtf8(text); }

struct Run {
  SelfTestCheck check;
  QTimeZone A;   // "America/New_York" (the checks call it Atlanta)
  QTimeZone I;   // "Europe/Istanbul"
  QTimeZone Z1;  // one hour east of UTC
  double t0 = 0, t1 = 0, t2 = 0;
  RecordedBirths births;
  Disk disk;
  Ledger L;                    // the ledger seeded by the seed check
  std::vector<Move> chain;     // the moves the chain check planned
  QString d1, d2, d3, d4, d5, d6, d7;

  Run(SelfTestCheck c);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // A fresh private folder "<prefix>XXXXXX" under the temporary folder.
  QString folder(const QString& prefix);
  // An older-form file of t in the zone, born a second after t.
  File f(double t, const QTimeZone& zone) const;
  // Writes the text at dir/relative (folders made) and records its birth.
  void oput(const QString& dir, const QString& relative, const QString& text, double born);
  // A pass as the fixtures run it: nothing stored, nothing logged.
  PassResult pass(const QString& root, Ledger& ledger, bool dryRun, double at = -1) const;

 private:
  std::vector<std::unique_ptr<QTemporaryDir>> made_;
};

void put(const QString& dir, const QString& relative, const QByteArray& bytes);
QString body(const QString& dir, const QString& relative);
bool there(const QString& dir, const QString& relative);
bool rename(const QString& dir, const QString& from, const QString& to);
// The flags file as text → (flag → boolean); nothing when it has another shape.
std::optional<QHash<QString, QHash<QString, bool>>> flags(const QString& root);
QJsonObject flagObject(std::initializer_list<std::pair<const char*, const char*>> recordingAndFlag);

// The groups, in the order they run.
void firstPlans(Run& r);
void firstPasses(Run& r);
void blockedChain(Run& r);
bool repeatedHour(Run& r);  // false: the guard ended the run
void namesAbroadAndTitles(Run& r);
void recordsAndReplays(Run& r);
void clipsOrderAndLid(Run& r);
}  // namespace SegmentZones::Fixtures
