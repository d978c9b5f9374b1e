/*
 * Keeps a hash of ".aac" entries and a set ordered newest first for each folder, so the newest
 * recordings can be listed without reading every file on each call. sync lists a folder again only
 * when its mtime and inode stamp changed, stats only names it has not seen, and drops the names
 * that a listing missed. restatTop then stats only the top entries again, which catches a file
 * that is still growing. newest resets both folders when the root changes and merges their tops.
 */
#include "app/RecentRecordings.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {
std::optional<struct stat> statOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
  return st;
}
double seconds(const struct timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }
// A folder changed less than this long ago may change again within the same
// tick of the file system's clock without its time moving: read it again.
constexpr double racySeconds = 2.0;
}  // namespace

void RecentRecordings::open(Folder& folder, const QString& dir, bool kept) {
  folder = Folder{};
  folder.dir = dir;
  folder.kept = kept;
}

void RecentRecordings::put(Folder& folder, const QString& name, std::optional<Entry> entry) {
  // Entries and order are kept in step: the old order key uses the stored modified time, so it is
  // erased before the entry is replaced. A null entry only removes the name.
  if (const auto it = folder.entries.constFind(name); it != folder.entries.cend()) {
    folder.order.erase({it->modified, name});
    folder.entries.erase(it);
  }
  if (!entry) return;
  folder.entries.insert(name, *entry);
  folder.order.insert({entry->modified, name});
}

void RecentRecordings::sync(Folder& folder) {
  const auto st = statOf(folder.dir);
  // A missing folder, or a path that is not a directory, empties the cache but keeps dir and kept.
  // A later call then reads the folder once it appears.
  if (!st || !S_ISDIR(st->st_mode)) {
    open(folder, folder.dir, folder.kept);
    return;
  }
  const std::pair<qint64, quint64> stamp{static_cast<qint64>(st->st_mtim.tv_sec) * 1'000'000'000 + st->st_mtim.tv_nsec,
                                         static_cast<quint64>(st->st_ino)};
  if (folder.stamp == stamp) return;
  DIR* dir = ::opendir(QFile::encodeName(folder.dir).constData());
  if (!dir) return;
  ++listings_;
  // Each listing gets a new number. Names found in this pass carry it in seen, so any entry left
  // with an older number is no longer on disk.
  const unsigned reading = ++folder.readings;
  while (const dirent* e = ::readdir(dir)) {
    const size_t length = std::strlen(e->d_name);
    if (length < 4 || std::strcmp(e->d_name + length - 4, ".aac") != 0) continue;
    const QString name = QFile::decodeName(QByteArray::fromRawData(e->d_name, static_cast<qsizetype>(length)));
    if (const auto it = folder.entries.find(name); it != folder.entries.end()) {
      it->seen = reading;
      continue;
    }
    const auto file = statOf(folder.dir + QLatin1Char('/') + name);
    if (file && S_ISREG(file->st_mode)) put(folder, name, Entry{seconds(file->st_mtim), file->st_size, reading});
  }
  ::closedir(dir);
  QStringList gone;
  for (auto it = folder.entries.cbegin(); it != folder.entries.cend(); ++it)
    if (it->seen != reading) gone << it.key();
  for (const QString& name : gone) put(folder, name, std::nullopt);
  const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
  // The stamp is kept only when the folder's mtime is at least 2 s old. For example, an mtime of
  // 100.5 read at 101.0 leaves it empty, so the next call lists the folder again.
  folder.stamp = now - seconds(st->st_mtim) < racySeconds ? std::nullopt : std::optional(stamp);
}

void RecentRecordings::restatTop(Folder& folder, int count) {
  std::vector<QString> top;
  for (auto it = folder.order.begin(); it != folder.order.end() && static_cast<int>(top.size()) < count; ++it)
    top.push_back(it->second);
  for (const QString& name : top) {
    const auto file = statOf(folder.dir + QLatin1Char('/') + name);
    if (!file || !S_ISREG(file->st_mode)) put(folder, name, std::nullopt);
    else put(folder, name, Entry{seconds(file->st_mtim), file->st_size, folder.readings});
  }
}

std::vector<RecentRecordings::File> RecentRecordings::newest(const QString& root, int count) {
  if (root != root_) {
    root_ = root;
    open(main_, root, false);
    open(saved_, root + QStringLiteral("/Saved"), true);
  }
  std::vector<File> files;
  for (Folder* folder : {&main_, &saved_}) {
    sync(*folder);
    restatTop(*folder, count);
    int taken = 0;
    for (auto it = folder->order.begin(); it != folder->order.end() && taken < count; ++it, ++taken) {
      const Entry e = folder->entries.value(it->second);
      files.push_back({folder->dir + QLatin1Char('/') + it->second, it->second, e.modified, e.size, folder->kept});
    }
  }
  // Newest first; at the same time the recordings folder before "Saved", then by name.
  std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.modified > b.modified; });
  if (files.size() > static_cast<size_t>(count)) files.resize(count);
  return files;
}
