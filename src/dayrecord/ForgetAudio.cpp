// The audio side of a forget: the span is silenced in place (same length,
// same file date) or, when it covers a whole file, the file goes. Audio that
// cannot be silenced is never deleted for it: it stays as it was and the cut
// is owed in Transcripts/forget-pending.jsonl until it is done.
#include "core/Files.h"
#include "core/JsonLines.h"
#include "core/Log.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/PlatformJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
constexpr double wholeFileSlack = 0.5;   // a span this close to both ends covers the file
constexpr double minSilenceLimit = 120;  // seconds; longer files get a tenth of their length

enum class Cut { untouched, silenced, removed, failed };

QString pendingFile(const QString& root) { return root + QStringLiteral("/Transcripts/forget-pending.jsonl"); }

QStringList audioFolders(const QString& root) {
  return {root, root + QStringLiteral("/Saved"), root + QStringLiteral("/Split"), root + QStringLiteral("/Saved/Split")};
}

QStringList audioNames(const QString& folder) {
  QStringList out;
  for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
    if (name.endsWith(QStringLiteral(".aac")) && DayMemory::segmentStart(name)) out << name;
  return out;
}

QString relativeTo(const QString& root, const QString& path) { return path.mid(root.size() + 1); }

int runTool(const DayMemory::ToolRun& run, const QStringList& args, double limit) {
  return run ? run(args, limit) : DayMemory::ffmpeg(args, limit);
}

void couldNotSilence(const QString& path, const QString& tmp) {
  if (QFileInfo(tmp).isFile()) QFile::remove(tmp);
  NSLog("Quillon Forget: could not silence %@; will try again", QFileInfo(path).fileName());
}

// Silences [from, to] in one audio file that starts at `start`.
Cut cutFile(const QString& root, const QString& path, double start, double from, double to,
            const DayMemory::ToolRun& run) {
  const double length = DayMemory::probeDuration(path).value_or(0);
  if (!(length > 0) || from >= start + length || to <= start) return Cut::untouched;

  const QString name = QFileInfo(path).fileName();
  Files::removeInside(root, root + QStringLiteral("/.organized/") + name + QStringLiteral(".json"));

  const double a = std::max(0.0, from - start);
  const double e = std::min(to - start, length);
  if (a <= wholeFileSlack && e >= length - wholeFileSlack) {
    if (QFile::remove(path) || !QFileInfo::exists(path)) return Cut::removed;
    NSLog("Quillon Forget: could not remove %@; will try again", name);
    return Cut::failed;
  }

  struct stat before {};
  const bool dated = ::stat(QFile::encodeName(path).constData(), &before) == 0;
  const QString tmp = path + QStringLiteral(".forget.tmp");
  const QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-i"), path,
                         QStringLiteral("-af"),
                         QString::asprintf("volume=enable='between(t,%.2f,%.2f)':volume=0", a, e),
                         QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("64k"),
                         QStringLiteral("-f"), QStringLiteral("adts"), tmp};
  // A long recording under load can take more than the usual two minutes.
  if (runTool(run, args, std::max(minSilenceLimit, length / 10)) != 0) {
    couldNotSilence(path, tmp);
    return Cut::failed;
  }
  const QByteArray tmpName = QFile::encodeName(tmp);
  if (dated) ::chmod(tmpName.constData(), before.st_mode & 07777);
  if (::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
    couldNotSilence(path, tmp);
    return Cut::failed;
  }
  if (dated) {
    // The file date is the segment's end for readers of the recordings.
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
  }
  return Cut::silenced;
}

QByteArray pendingRow(const DayMemory::PendingCut& cut) {
  return PlatformJson::encode(
      QJsonObject{{QStringLiteral("file"), cut.file}, {QStringLiteral("from"), cut.from}, {QStringLiteral("to"), cut.to}});
}
}  // namespace

QSet<QString> DayMemory::recordingFiles(const QString& root) {
  QSet<QString> out;
  if (root.isEmpty()) return out;
  for (const QString& folder : {root, root + QStringLiteral("/Split")})
    for (const QString& name : audioNames(folder)) out.insert(folder + QLatin1Char('/') + name);
  return out;
}

std::vector<DayMemory::PendingCut> DayMemory::cutAudio(const QString& root, double from, double to,
                                                       const ToolRun& run, const QSet<QString>* settled) {
  std::vector<PendingCut> failed;
  const QStringList folders = audioFolders(root);
  for (const QString& folder : folders) {
    const bool recorderFolder = folder == folders[0] || folder == folders[2];
    // A folder that leads out of the record (a link) holds none of its audio.
    if (!Files::within(root, folder + QStringLiteral("/x"))) continue;
    for (const QString& name : audioNames(folder)) {
      const QString path = folder + QLatin1Char('/') + name;
      if (recorderFolder && settled && !settled->contains(path)) continue;
      if (cutFile(root, path, *segmentStart(name), from, to, run) == Cut::failed)
        failed.push_back({relativeTo(root, path), from, to});
    }
  }
  return failed;
}

void DayMemory::addPendingCuts(const QString& root, const std::vector<PendingCut>& cuts) {
  if (cuts.empty()) return;
  std::vector<QByteArray> rows;
  for (const PendingCut& c : cuts) rows.push_back(pendingRow(c));
  JsonLines::appendEncoded(pendingFile(root), rows);
}

std::vector<DayMemory::PendingCut> DayMemory::pendingCuts(const QString& root) {
  std::vector<PendingCut> out;
  const auto bytes = Files::read(pendingFile(root));
  if (!bytes) return out;
  for (const QJsonObject& o : JsonLines::parse(*bytes)) {
    const QJsonValue file = o.value(QStringLiteral("file")), from = o.value(QStringLiteral("from")),
                     to = o.value(QStringLiteral("to"));
    if (file.isString() && from.isDouble() && to.isDouble()) out.push_back({file.toString(), from.toDouble(), to.toDouble()});
  }
  return out;
}

void DayMemory::retryPendingCuts(const QString& root, const ToolRun& run) {
  // Unreadable is not empty: the rows stay for a later try.
  if (root.isEmpty() || !Files::read(pendingFile(root))) return;
  const std::vector<PendingCut> owed = pendingCuts(root);
  std::vector<QByteArray> still;
  for (const PendingCut& c : owed) {
    const QString path = root + QLatin1Char('/') + c.file;
    const auto start = segmentStart(c.file);
    if (!start || !QFileInfo::exists(path)) continue;  // gone: nothing left to silence
    if (cutFile(root, path, *start, c.from, c.to, run) == Cut::failed) still.push_back(pendingRow(c));
  }
  if (still.empty()) {
    QFile::remove(pendingFile(root));
    return;
  }
  QByteArray text;
  for (const QByteArray& row : still) text += row + '\n';
  Files::writeAtomically(pendingFile(root), text);
}
