#pragma once
#include "segments/MigrationPass.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTimeZone>

// Recordings folders for the zone tests: files written with a birth the
// test chooses, and the whole tree read back as name → contents.
struct ZoneFixture {
  QTimeZone newYork{QByteArrayLiteral("America/New_York")};
  QTimeZone istanbul{QByteArrayLiteral("Europe/Istanbul")};
  // 2026-11-08 18:15:00 UTC: 13:15 in New York, 21:15 in Istanbul.
  double t0 = *SegmentZones::moment(QStringLiteral("2026-11-08_13-15-00"), newYork);
  QString root = TestEnv::freshDir(QStringLiteral("zones"));
  SegmentZones::RecordedBirths births;
  SegmentZones::Disk disk = births.disk();
  QStringList logs;
  SegmentZones::Log log = [this](const QString& line) { logs << line; };

  void put(const QString& relative, const QByteArray& text, std::optional<double> born = std::nullopt) {
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    TestEnv::writeFile(path, text);
    if (born) births.record(path, *born);
  }
  QByteArray read(const QString& relative) const { return TestEnv::readFile(root + QLatin1Char('/') + relative); }
  bool has(const QString& relative) const { return QFileInfo::exists(root + QLatin1Char('/') + relative); }

  // Every file below the root, by its path relative to the root.
  QMap<QString, QByteArray> tree() const {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      out.insert(QDir(root).relativeFilePath(path), TestEnv::readFile(path));
    }
    return out;
  }

  SegmentZones::PassResult pass(SegmentZones::Ledger& ledger, double at, const SegmentZones::Persist& persist = {},
                                bool dryRun = false) {
    return SegmentZones::migrate(root, ledger, newYork, at, dryRun, persist, log, disk);
  }
};
