#pragma once
#include "calls/SnapshotTaker.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

// The application's one snapshot coordinator: exactly one taker while the
// recorder records into the recordings folder with the setting on, a folder
// and a taker per local calendar day, and none otherwise. Each filed slide is
// screened once more (a gallery of names is no slide) and entered in the
// day's index with a small thumbnail. Everything here runs on the main thread.
//
// Under the recordings folder:
//   Snapshots/<yyyy-MM-dd>/<NN>-<HHmmss>.png        a slide at capture size
//   Snapshots/<yyyy-MM-dd>/<NN>-<HHmmss>-thumb.jpg  at most 480 wide
//   Snapshots/<yyyy-MM-dd>/snapshots.jsonl          one line per indexed slide
// Forgetting a span matches "-HHmmss" in these names; keep them as they are.
class ShareSnapshots {
 public:
  static constexpr const char* folderName = "Snapshots";

  explicit ShareSnapshots(SnapshotTaker::Services services);
  // Stops a running taker: no cycle outlives its coordinator.
  ~ShareSnapshots();
  ShareSnapshots(const ShareSnapshots&) = delete;
  ShareSnapshots& operator=(const ShareSnapshots&) = delete;

  // Once a second: `recording` is "recording into `recordingsDir`",
  // `enabled` the setting, `now` seconds since 1970.
  void reconcile(bool recording, bool enabled, const QString& recordingsDir, double now);
  // "Taking snapshots of <app>[ · <n> today]", the permission line, or "".
  QString statusLine() const;
  // Shared so that a caller holding a taker can tell a new one from it.
  std::shared_ptr<const SnapshotTaker> taker() const { return taker_; }
  const QString& day() const { return day_; }
  const QString& root() const { return root_; }

  // "yyyy-MM-dd" of `t` in the local zone.
  static QString dayStamp(double t);
  static QString dayFolder(const QString& root, const QString& day);
  // Writes the snapshot's thumbnail and appends its index line.
  static void index(const SnapshotTaker::Snapshot& snapshot, const QString& app);
  // The index line: sorted keys, no spaces, "/" written "\/".
  static QByteArray indexLine(const SnapshotTaker::Snapshot& snapshot, const QString& app);
  // At most `width` pixels wide, the aspect kept, JPEG at quality 80, written
  // atomically; an empty image or a failed write leaves nothing.
  static void writeThumb(const QImage& image, const QString& path, int width);
  // Whether the console may open `path`: a ".png" or ".jpg" inside
  // <recordingsDir>/Snapshots, by its written path and by its real one.
  static bool isSnapshotPath(const QString& path, const QString& recordingsDir);
  // The judge's and the finder's self-tests, then the index, the open guard
  // and the reconcile checks in a private temporary folder; FAIL lines for
  // each failed check, the PASS line when all passed.
  static bool selftest(const std::function<void(const QString&)>& line);

 private:
  void screen(SnapshotTaker& taker, const SnapshotTaker::Snapshot& snapshot);
  void dropTaker();

  SnapshotTaker::Services services_;
  std::shared_ptr<SnapshotTaker> taker_;
  QString day_;
  QString root_;
};
