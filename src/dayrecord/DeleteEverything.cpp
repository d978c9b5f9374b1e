// Delete everything local: memory is reset at once; on the file queue every
// entry of the record is first renamed into a .deleting folder beside it (one
// rename each, so the record never holds half a tree) and then removed. What
// cannot be removed waits there, outside the record, for the next launch.
#include "core/Bundle.h"
#include "core/Files.h"
#include "core/Log.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/DayMemoryIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
using Remove = std::function<bool(const QString&)>;

const QStringList recordFolders{QStringLiteral("Transcripts"), QStringLiteral("Remember"),  QStringLiteral("Daily"),
                                QStringLiteral("Meetings"),    QStringLiteral("Saved"),     QStringLiteral("Split"),
                                QStringLiteral("Snapshots"),   QStringLiteral(".organized"), QStringLiteral("Exports"),
                                QStringLiteral(".quiet")};

QStringList entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString deletingIn(const QString& folder) { return folder + QLatin1Char('/') + QLatin1String(DayMemory::deletingFolder); }

// Moves one entry into the folder's .deleting in a single rename. When it
// cannot be moved it is removed where it is; false when it stays there.
bool setAside(const QString& folder, const QString& name, const Remove& remove) {
  const QString aside = deletingIn(folder);
  // A link planted as .deleting would carry the record out of its folder.
  if (!Files::ensureRealDir(aside)) return remove(folder + QLatin1Char('/') + name);
  QString target = aside + QLatin1Char('/') + name;
  for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
    target = aside + QLatin1Char('/') + name + QStringLiteral(".%1").arg(n);
  const QString path = folder + QLatin1Char('/') + name;
  if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0) return true;
  return remove(path);
}

// Removes every entry of <folder>/.deleting, then the folder; true when it
// is gone. A link in its place goes as a link.
bool purge(const QString& folder, const Remove& remove) {
  const QString aside = deletingIn(folder);
  const QFileInfo info(aside);
  if (folder.isEmpty() || !(info.exists() || info.isSymLink())) return true;
  if (info.isSymLink() || !info.isDir()) return Files::removeTree(aside);
  bool all = true;
  for (const QString& name : entries(aside)) all = remove(aside + QLatin1Char('/') + name) && all;
  return all && QDir().rmdir(aside);
}

// The record's entries of the root and the live-calls folder, set aside and removed.
bool deleteFiles(const QString& root, const QString& liveDir, const Remove& remove) {
  bool clean = true;
  for (const QString& name : recordFolders)
    if (QFileInfo::exists(root + QLatin1Char('/') + name)) clean = setAside(root, name, remove) && clean;
  for (const QString& name : entries(root))
    if (name.endsWith(QStringLiteral(".aac")) || name.startsWith(QLatin1String(DayMemory::sessionHeadPrefix)) ||
        name == QStringLiteral("diary.json") || name == QStringLiteral("Diary.html"))
      clean = setAside(root, name, remove) && clean;
  if (!liveDir.isEmpty())
    for (const QString& name : entries(liveDir))
      if (name.endsWith(QStringLiteral("Always On"))) clean = setAside(liveDir, name, remove) && clean;
  const bool rootPurged = purge(root, remove);
  const bool livePurged = liveDir.isEmpty() || purge(liveDir, remove);
  return clean && rootPurged && livePurged;
}
}  // namespace

bool DayMemory::purgeDeleting(const QString& folder) const { return purge(folder, removeTree ? removeTree : Files::removeTree); }

void DayMemory::deleteEverythingLocal(SerialQueue* fileQueue, std::function<void(bool)> done) {
  const QString root = root_;
  const double now = wallClock->now();
  pending.clear();
  pendingChars = 0;
  todayNotes.clear();
  rememberWaiting = 0;  // the waiting file goes with Transcripts/
  rememberWaitingCounted = false;
  recentLines.clear();
  heldDictation.clear();
  previousTail.clear();
  offRecordSince.reset();  // back on the record, and nothing forgotten for it
  forgotten.push_back({0, now});
  if (isRecording && isRecording() && stopRecorder) stopRecorder();

  if (!fileQueue) {
    if (!deleteQ_) deleteQ_ = std::make_unique<SerialQueue>(Bundle::label(QStringLiteral("delete-all")));
    fileQueue = deleteQ_.get();
  }
  const QString liveDir = liveCallsDir;
  const Remove remove = removeTree ? removeTree : Files::removeTree;
  // Through io first, so every day-record write queued before the delete has landed.
  onIO([this, fileQueue, root, liveDir, now, remove, done = std::move(done)]() mutable {
    // Lines and renders that wait for a full disk would bring the record back.
    ioState_->clear();
    fileQueue->async([root, liveDir, now, remove, done = std::move(done)] {
      if (!root.isEmpty()) waitForQuietFiles(root);
      const bool clean = root.isEmpty() || deleteFiles(root, liveDir, remove);
      // After the removal, so a restart still withholds everything before the delete.
      if (!root.isEmpty()) appendForgotten(root, {0, now});
      if (!clean) NSLog("Quillon: delete everything: some files could not be removed yet; they wait in .deleting");
      Dispatch::toMain([done, clean] { done(clean); });
    });
  });
  if (onChange) onChange();
}
