/*
 * Runs the judge's and the finder's self-tests, then the coordinator's own checks in a private
 * temporary folder. It indexes two drawn slides and checks the JSON lines and the thumbnail,
 * checks the open guard against a real file and three refused paths, and steps `reconcile` through
 * off, on, steady, next day and stop under a fake clock and scheduler. Its PASS line covers only
 * its own checks. The result is true only when all three parts passed.
 */
#include "calls/MeetingWindowFinder.h"
#include "calls/ShareSnapshots.h"
#include "core/Scheduler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

bool ShareSnapshots::selftest(const std::function<void(const QString&)>& line) {
  const bool judge = SnapshotJudge::selftest(line);
  const bool finder = MeetingWindowFinder::selftest(line);
  bool passed = true;
  // A passing check prints nothing. A failing one clears `passed` and prints its name and message.
  auto check = [&](bool ok, const char* name, const QString& message) {
    if (ok) return;
    passed = false;
    line(QStringLiteral("FAIL share-snapshots/%1: %2").arg(QLatin1String(name), message));
  };

  // A private folder of its own, removed with it: no name another user could guess.
  QTemporaryDir work(QDir::tempPath() + QStringLiteral("/vz-snap-XXXXXX"));
  // Without the folder there is nothing to test, so this reports a fixture failure and returns
  // false.
  if (!work.isValid()) {
    line(QStringLiteral("FAIL share-snapshots/fixture: could not draw a slide"));
    return false;
  }
  const QString root = work.path();
  // A fixed day name: the index checks look at file names and fields, not at the date.
  const QString day = dayFolder(root, QStringLiteral("2026-10-07"));
  QDir().mkpath(day);

  const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  for (int i = 0; i < 2; ++i) {
    const QString title = i == 0 ? QStringLiteral("TEST: Agenda") : QStringLiteral("TEST: Numbers");
    SnapshotTaker::Snapshot snapshot;
    // This gives "01-140000.png" and "02-140001.png", in the NN-HHmmss form that the header asks
    // be kept.
    snapshot.url = day + QString::asprintf("/%02d-1400%02d.png", i + 1, i);
    snapshot.takenAt = now;
    snapshot.text = title;
    // A slide that cannot be written ends the test at once, since every later index check depends
    // on it.
    if (!SnapshotTaker::writePNG(SnapshotTaker::drawSlide(title, i * 0.1), snapshot.url)) {
      line(QStringLiteral("FAIL share-snapshots/fixture: could not draw a slide"));
      return false;
    }
    index(snapshot, QStringLiteral("Zoom"));
  }

  // If the file cannot be opened, `readAll` returns nothing, which gives zero rows and a failed
  // "index-lines" check.
  QFile file(day + QStringLiteral("/snapshots.jsonl"));
  file.open(QIODevice::ReadOnly);
  const QList<QByteArray> lines = file.readAll().split('\n');
  QList<QByteArray> rows;
  for (const QByteArray& l : lines)
    if (!l.isEmpty()) rows << l;
  check(rows.size() == 2, "index-lines", QStringLiteral("wanted 2 index lines, got %1").arg(rows.size()));
  const QJsonDocument first = rows.isEmpty() ? QJsonDocument() : QJsonDocument::fromJson(rows.first());
  check(first.isObject(), "index-parse", QStringLiteral("first index line is not JSON"));
  if (first.isObject()) {
    const QJsonObject o = first.object();
    const bool fields = o.value(QStringLiteral("file")).toString() == QStringLiteral("01-140000.png") &&
                        o.value(QStringLiteral("app")).toString() == QStringLiteral("Zoom") &&
                        o.value(QStringLiteral("text")).toString() == QStringLiteral("TEST: Agenda") &&
                        o.value(QStringLiteral("at")).toString().contains(QLatin1Char('T'));
    check(fields, "index-fields",
          QStringLiteral("index line is missing a field: %1")
              .arg(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))));
    // The thumbnail is found through the name in the index line. It must exist, be non-empty, and
    // be smaller than its PNG.
    const QFileInfo thumb(day + QLatin1Char('/') + o.value(QStringLiteral("thumb")).toString());
    const qint64 png = QFileInfo(day + QStringLiteral("/01-140000.png")).size();
    const bool thumbOk = thumb.isFile() && thumb.size() > 0 && thumb.size() < png;
    check(thumbOk, "thumb",
          QStringLiteral("thumbnail missing or not smaller (%1 vs %2 bytes)")
              .arg(thumb.isFile() ? QString::number(thumb.size()) : QStringLiteral("-"))
              .arg(png));
  }

  // One accepted path, then three refused ones: climbing out with "..", a non-image inside the
  // folder, and a file in the recordings folder but outside Snapshots.
  check(isSnapshotPath(day + QStringLiteral("/01-140000.png"), root), "open-snapshot",
        QStringLiteral("a real snapshot was refused"));
  check(!isSnapshotPath(root + QStringLiteral("/Snapshots/../../../etc/passwd.png"), root), "open-escape",
        QStringLiteral("a path climbing out of the folder was allowed"));
  check(!isSnapshotPath(day + QStringLiteral("/x.command"), root), "open-other-type",
        QStringLiteral("a non-image was allowed"));
  check(!isSnapshotPath(root + QStringLiteral("/2026-10-07_14-00-00.aac"), root), "open-recording",
        QStringLiteral("a recording outside Snapshots was allowed"));

  // The reconcile checks never turn the clock or the event loop: no cycle runs.
  constexpr double moment = 1'791'400'000;
  // The time is passed to `reconcile` directly. The fake clock and scheduler only give the taker
  // something to schedule against.
  FakeClock clock(moment);
  FakeScheduler scheduler(clock);
  ShareSnapshots snaps(SnapshotTaker::Services{nullptr, nullptr, &scheduler, [] { return true; }});
  snaps.reconcile(false, true, root, moment);
  check(!snaps.taker(), "idle-off", QStringLiteral("snapshots ran while not recording"));
  snaps.reconcile(true, false, root, moment);
  check(!snaps.taker(), "disabled-off", QStringLiteral("snapshots ran with the setting off"));
  snaps.reconcile(true, true, root, moment);
  const std::shared_ptr<const SnapshotTaker> started = snaps.taker();
  check(started != nullptr, "recording-on", QStringLiteral("snapshots did not start while recording"));
  // One second later on the same day must keep the very same taker, compared by pointer.
  snaps.reconcile(true, true, root, moment + 1);
  check(started && snaps.taker() == started, "steady", QStringLiteral("a steady second restarted the taker"));
  // A day later must give a different taker whose folder is named after that day's local date.
  snaps.reconcile(true, true, root, moment + 86'400);
  const bool rolled = snaps.taker() && snaps.taker() != started &&
                      QFileInfo(snaps.taker()->folder()).fileName() == dayStamp(moment + 86'400);
  check(rolled, "midnight-roll", QStringLiteral("the next day did not get its own folder"));
  // With `recording` false the taker is dropped, whatever time is passed.
  snaps.reconcile(false, true, root, moment);
  check(!snaps.taker(), "stop", QStringLiteral("snapshots kept running after recording stopped"));

  if (passed) line(QStringLiteral("PASS share-snapshots: index + thumbnail, open guard, start/roll/stop with recording"));
  return judge && finder && passed;
}
