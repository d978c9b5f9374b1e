/*
 * Builds the shared state of the zone self-test: the fixture zones and moments, temporary folders
 * owned by the run, and recorded births for the files the fixtures write. It also provides small
 * file helpers the checks use to write, read and compare. pass runs the real migration with New
 * York as the current zone and no log.
 */
#include "selftest/ZoneFixtures.h"

#include "core/Json.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace SegmentZones::Fixtures {
Run::Run(SelfTestCheck c) : check(std::move(c)) {
  A = QTimeZone(QByteArrayLiteral("America/New_York"));
  I = QTimeZone(QByteArrayLiteral("Europe/Istanbul"));
  Z1 = QTimeZone(3600);
  disk = births.disk();
  // If either named zone is missing from the system, t0, t1 and t2 stay 0; any unreadable name
  // also reads as 0.
  if (!A.isValid() || !I.isValid()) return;
  t0 = moment(QStringLiteral("2026-11-08_13-15-00"), A).value_or(0);
  t1 = moment(QStringLiteral("2026-11-08_22-00-00"), A).value_or(0);
  t2 = moment(QStringLiteral("2026-10-30_09-00-00"), A).value_or(0);
}

Run::~Run() = default;

QString Run::folder(const QString& prefix) {
  // Each folder belongs to made_, so it stays on disk until the Run is destroyed; a folder that
  // could not be made gives an empty path.
  made_.push_back(std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX")));
  return made_.back()->path();
}

File Run::f(double t, const QTimeZone& zone) const { return {stamp(t, zone) + QStringLiteral(".aac"), t + 1}; }

void Run::oput(const QString& dir, const QString& relative, const QString& text, double born) {
  put(dir, relative, text.toUtf8());
  births.record(dir + QLatin1Char('/') + relative, born);
}

PassResult Run::pass(const QString& root, Ledger& ledger, bool dryRun, double at) const {
  // A negative value of at means now.
  const double when = at >= 0 ? at : static_cast<double>(QDateTime::currentSecsSinceEpoch());
  return migrate(root, ledger, A, when, dryRun, {}, [](const QString&) {}, disk);
}

void put(const QString& dir, const QString& relative, const QByteArray& bytes) {
  const QString path = dir + QLatin1Char('/') + relative;
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  // A file that cannot be opened is skipped without any report.
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

QString body(const QString& dir, const QString& relative) {
  QFile file(dir + QLatin1Char('/') + relative);
  // An unreadable file reads as empty text, the same as an empty file.
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool there(const QString& dir, const QString& relative) {
  return QFileInfo::exists(dir + QLatin1Char('/') + relative);
}

bool rename(const QString& dir, const QString& from, const QString& to) {
  return QFile::rename(dir + QLatin1Char('/') + from, dir + QLatin1Char('/') + to);
}

std::optional<QHash<QString, QHash<QString, bool>>> flags(const QString& root) {
  QFile file(root + QLatin1Char('/') + flagsFile);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const auto object = Json::decodeObject(file.readAll());
  if (!object) return std::nullopt;
  QHash<QString, QHash<QString, bool>> out;
  for (auto it = object->begin(); it != object->end(); ++it) {
    if (!it.value().isObject()) return std::nullopt;
    const QJsonObject inner = it.value().toObject();
    for (auto f = inner.begin(); f != inner.end(); ++f) {
      if (!f.value().isBool()) return std::nullopt;
      out[it.key()].insert(f.key(), f.value().toBool());
    }
    // An empty inner object is kept as a recording with no flags. Without this line it would
    // vanish, since only an insert creates the entry.
    if (inner.isEmpty()) out.insert(it.key(), {});
  }
  return out;
}

QJsonObject flagObject(std::initializer_list<std::pair<const char*, const char*>> recordingAndFlag) {
  QJsonObject out;
  for (const auto& [recording, flag] : recordingAndFlag)
    out.insert(QString::fromUtf8(recording), QJsonObject{{QString::fromUtf8(flag), true}});
  return out;
}
}  // namespace SegmentZones::Fixtures
