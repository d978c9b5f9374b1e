/*
 * Reads and writes the running marker's "<pid> <flag>" text and finds the newest recording time.
 * It also decides whether a gap of more than 30 s went unrecorded after a run that did not quit.
 * ProcessProbe holds the liveness tests as std::functions, which live() fills from kill and /proc.
 */
#include "app/RunningMarker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <csignal>
#include <unistd.h>

namespace RunningMarker {
Previous parse(const QByteArray& bytes) {
  Previous p;
  const QStringList fields = QString::fromUtf8(bytes).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Blank content gives no pid and Always On false. A non-numeric first field gives no pid but
  // still reads the flag, so "abc 1" is Always On with no pid.
  if (fields.isEmpty()) return p;
  bool ok = false;
  const int pid = fields.first().toInt(&ok);
  if (ok) p.pid = pid;
  p.alwaysOn = fields.size() >= 2 && fields.at(1) == QLatin1String("1");
  return p;
}

QByteArray content(int pid, bool alwaysOn) {
  return QByteArray::number(pid) + ' ' + (alwaysOn ? '1' : '0');
}

std::optional<double> lastAudioTime(const QString& dir) {
  std::optional<double> newest;
  const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QFileInfo& f : files) {
    if (!f.fileName().endsWith(QLatin1String(".aac"))) continue;
    const double t = f.lastModified().toMSecsSinceEpoch() / 1000.0;
    if (!newest || t > *newest) newest = t;
  }
  return newest;
}

std::optional<std::pair<double, double>> uncleanGap(std::optional<int> markerPid, bool pidAlive,
                                                    std::optional<double> lastAudio, double now) {
  // There is no gap without a marker pid, while that process lives, without audio, or when the
  // audio is 30 s old or less. For example, lastAudio 1000 with now 1031 gives (1000, 1031), while
  // now 1030 gives nothing.
  if (!markerPid || pidAlive || !lastAudio || !(now - *lastAudio > 30)) return std::nullopt;
  return std::make_pair(*lastAudio, now);
}
}  // namespace RunningMarker

namespace {
QByteArray commOf(const QString& pid) {
  QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}
}  // namespace

ProcessProbe ProcessProbe::live() {
  ProcessProbe p;
  p.ownPid = static_cast<int>(::getpid());
  p.exists = [](int pid) { return pid > 0 && ::kill(pid, 0) == 0; };
  p.isQuillon = [](int pid) {
    const QByteArray comm = commOf(QString::number(pid));
    // Accepts the fixed name or whatever comm this process itself has. An unreadable comm never
    // matches.
    return !comm.isEmpty() && (comm == "quillon" || comm == commOf(QStringLiteral("self")));
  };
  return p;
}

bool ProcessProbe::markerAlive(std::optional<int> pid) const {
  // A marker without a pid counts as alive, so no gap is reported. A missing exists function means
  // not alive, and a missing isQuillon skips the name check.
  if (!pid) return true;
  if (*pid == ownPid) return false;  // our own pid, reused: the old run is gone
  return exists && exists(*pid) && (!isQuillon || isQuillon(*pid));
}
