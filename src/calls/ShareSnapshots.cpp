/*
 * Keeps at most one `SnapshotTaker` running and files what it keeps. `reconcile`, called
 * repeatedly, compares the wanted state (recording, setting on, today's date, recordings folder)
 * with the running taker, and replaces or drops it when they differ. The taker reports each kept
 * snapshot through `onKept` to `screen`. `screen` deletes galleries of names and hands everything
 * else to `index`, which writes a JPEG thumbnail beside the PNG and appends one JSON line to the
 * day's `snapshots.jsonl`. `isSnapshotPath` is a separate guard deciding which files under the
 * snapshot folder may be opened.
 */
#include "calls/ShareSnapshots.h"

#include "calls/RosterCapture.h"
#include "core/Files.h"
#include "core/JsonLines.h"
#include "core/Log.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace {
// Seconds become rounded milliseconds, so 1.0005 s gives 1001 ms.
QDateTime localAt(double t) { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(t * 1000))); }

// ISO 8601 in the local zone, seconds precision, "+02:00" or "Z".
QString internetDateTime(double t) {
  const QDateTime at = localAt(t);
  const int offset = at.offsetFromUtc();
  QString zone = QStringLiteral("Z");
  if (offset != 0) {
    // For example, an offset of -16200 s is 270 minutes, which gives "-04:30".
    const int minutes = std::abs(offset) / 60;
    zone = QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
  }
  return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + zone;
}

// `completeBaseName` keeps everything before the last dot, so "03-141502.png" gives
// "03-141502-thumb.jpg".
QString thumbName(const QString& png) { return QFileInfo(png).completeBaseName() + QStringLiteral("-thumb.jpg"); }
}  // namespace

ShareSnapshots::ShareSnapshots(SnapshotTaker::Services services) : services_(std::move(services)) {}

ShareSnapshots::~ShareSnapshots() { dropTaker(); }

// The taker is stopped before the pointer is released, because a caller may still hold it through
// `taker()`, and a held taker must not keep cycling.
void ShareSnapshots::dropTaker() {
  if (taker_) taker_->stop();
  taker_.reset();
}

QString ShareSnapshots::dayStamp(double t) { return localAt(t).toString(QStringLiteral("yyyy-MM-dd")); }

QString ShareSnapshots::dayFolder(const QString& root, const QString& day) {
  return root + QLatin1Char('/') + QLatin1String(folderName) + QLatin1Char('/') + day;
}

// The running taker is kept only when snapshots are wanted and the day and the folder are
// unchanged. After midnight `today` differs from `day_`, so the old taker is dropped and a new one
// opens the new day's folder. `day_` starts empty, so the first wanted call always starts a taker.
void ShareSnapshots::reconcile(bool recording, bool enabled, const QString& recordingsDir, double now) {
  const QString today = dayStamp(now);
  const bool wanted = recording && enabled;
  if (!(wanted && today == day_ && recordingsDir == root_)) {
    dropTaker();
    if (!wanted) return;
  }
  if (taker_) return;
  day_ = today;
  root_ = recordingsDir;
  taker_ = std::make_shared<SnapshotTaker>(dayFolder(recordingsDir, today), services_);
  // The coordinator owns its taker and stops it before it goes.
  taker_->onKept = [this, weak = std::weak_ptr<SnapshotTaker>(taker_)](const SnapshotTaker::Snapshot& s) {
    if (const auto taker = weak.lock()) screen(*taker, s);
  };
  taker_->start();
}

// The recognized text is split into lines for the gallery test. A gallery is removed through the
// taker rather than just left out of the index. The app name is empty when the taker has no
// watched window.
void ShareSnapshots::screen(SnapshotTaker& taker, const SnapshotTaker::Snapshot& snapshot) {
  if (RosterCapture::looksLikeGallery(snapshot.text.split(QLatin1Char('\n')))) {
    NSLog("Quillon snapshot skipped: a gallery of names, not a slide");
    taker.remove(snapshot);
    return;
  }
  const auto& watched = taker.watchedWindow();
  index(snapshot, watched ? watched->app : QString());
}

// Nothing is shown without a taker, or while the taker is in any state other than "needs
// permission" or "watching". The count is added only when it is above zero.
QString ShareSnapshots::statusLine() const {
  if (!taker_) return {};
  const SnapshotTaker::State& state = taker_->state();
  if (state.kind == SnapshotTaker::State::Kind::needsPermission) return QStringLiteral("Snapshots need screen capture");
  if (state.kind != SnapshotTaker::State::Kind::watching) return {};
  const auto n = taker_->snapshots().size();
  QString line = QStringLiteral("Taking snapshots of ") + state.detail;
  if (n > 0) line += QStringLiteral(" \u00b7 %1 today").arg(n);
  return line;
}

QByteArray ShareSnapshots::indexLine(const SnapshotTaker::Snapshot& snapshot, const QString& app) {
  QJsonObject row;  // a QJsonObject keeps its keys sorted
  row.insert(QStringLiteral("app"), app);
  // The local time with its offset, not UTC.
  row.insert(QStringLiteral("at"), internetDateTime(snapshot.takenAt));
  row.insert(QStringLiteral("file"), QFileInfo(snapshot.url).fileName());
  row.insert(QStringLiteral("text"), snapshot.text);
  row.insert(QStringLiteral("thumb"), thumbName(snapshot.url));
  // Every value is a string, so a "/" only ever stands inside one.
  return QJsonDocument(row).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

void ShareSnapshots::index(const SnapshotTaker::Snapshot& snapshot, const QString& app) {
  // The thumbnail and the index go in the snapshot's own folder. A PNG that cannot be loaded gets
  // no thumbnail, but its index line is still appended.
  const QString dir = QFileInfo(snapshot.url).path();
  const QImage picture(snapshot.url);
  if (!picture.isNull()) writeThumb(picture, dir + QLatin1Char('/') + thumbName(snapshot.url), 480);
  // Appended, never rewritten: a failed write leaves the earlier lines as they were.
  JsonLines::appendEncoded(dir + QStringLiteral("/snapshots.jsonl"), {indexLine(snapshot, app)});
}

// For example, 1920 x 1080 at width 480 gives 480 x 270. An image narrower than `width` keeps its
// own size.
void ShareSnapshots::writeThumb(const QImage& image, const QString& path, int width) {
  if (image.width() <= 0 || image.height() <= 0 || width <= 0) return;
  const int w = std::min(image.width(), width);
  const int h = static_cast<int>(std::lround(static_cast<double>(image.height()) * w / image.width()));
  // A very flat image can round to zero height, as 3000 x 2 at width 480 gives 0.32, and then
  // nothing is written.
  if (h <= 0) return;
  const QImage small = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  // The image is converted to RGB32 first, since JPEG stores no alpha. Encoding into memory first
  // means the file is written only when encoding worked.
  if (!small.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG", 80)) return;
  Files::writeAtomically(path, jpeg);
}

// There are two stages. First the lexical path is checked: `cleanPath` removes "..", so
// "Snapshots/../../../etc/passwd.png" falls outside `base`. The trailing '/' keeps a sibling
// folder such as "Snapshots2" from matching. The extension check is case-sensitive, so ".PNG" is
// refused.
bool ShareSnapshots::isSnapshotPath(const QString& path, const QString& recordingsDir) {
  const QString folder = recordingsDir + QLatin1Char('/') + QLatin1String(folderName);
  const QString base = QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/');
  const QString candidate = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (!candidate.startsWith(base)) return false;
  if (!candidate.endsWith(QStringLiteral(".png")) && !candidate.endsWith(QStringLiteral(".jpg"))) return false;
  // A link named like a snapshot must not open a file elsewhere.
  const QString realBase = QFileInfo(folder).canonicalFilePath();
  // `canonicalFilePath` resolves links and is empty for a file that does not exist, so missing
  // files are refused as well.
  const QString real = QFileInfo(candidate).canonicalFilePath();
  return !realBase.isEmpty() && !real.isEmpty() && real.startsWith(realBase + QLatin1Char('/')) &&
         QFileInfo(real).isFile();
}
