/*
 * Appends lines to files and, when a write fails, keeps them in memory per path, up to limitBytes
 * in all, until retry() writes them back in order. An outage runs from the first refused line
 * until no path waits. onRefused fires at its start, and onWrittenAgain fires at its end with the
 * lines written and lost. bytes_ counts each waiting line plus one byte for its newline.
 */
#include "dayrecord/AppendBacklog.h"

#include "core/JsonLines.h"
#include "core/Log.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {
// Waiting lines go out in batches this size, so a disk with only a little
// room again takes what fits instead of refusing one huge write.
constexpr qsizetype batchBytes = 64 * 1024;
}  // namespace

bool AppendBacklog::append(const QString& path, const QByteArray& line) {
  // A path with waiting lines gets no direct write, so lines reach the file in order; error 0 is
  // logged as EIO.
  if (waiting_.count(path) > 0) {  // behind the older lines; retry() writes them all
    keep(path, line, 0);
    return false;
  }
  if (JsonLines::appendEncoded(path, {line})) {
    // The outage ends here only once nothing waits, for example after dropWhere removed every
    // waiting line.
    if (outage_ && waiting_.empty()) endOutage();  // what waited was dropped; the disk takes lines again
    return true;
  }
  keep(path, line, errno);
  return false;
}

bool AppendBacklog::retry() {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // next is taken first because a successful drain erases the current entry.
    auto next = std::next(it);
    drain(it->first, it->second);
    it = next;
  }
  return waiting_.empty();
}

void AppendBacklog::dropWhere(const std::function<bool(const QByteArray&)>& gone) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    std::erase_if(it->second.lines, [&](const QByteArray& line) {
      if (!gone(line)) return false;
      bytes_ -= line.size() + 1;
      return true;
    });
    // Paths left empty are removed, but the outage itself ends only at the next successful append.
    it = it->second.lines.empty() ? waiting_.erase(it) : std::next(it);
  }
}

qsizetype AppendBacklog::waitingLines() const {
  qsizetype n = 0;
  for (const auto& [path, file] : waiting_) n += static_cast<qsizetype>(file.lines.size());
  return n;
}

bool AppendBacklog::drain(const QString& path, File& file) {
  while (!file.lines.empty()) {
    // The oldest line alone first: a disk that is still full costs one
    // small write, not a batch.
    const qsizetype limit = file.written == 0 ? 1 : batchBytes;
    std::vector<QByteArray> batch;
    qsizetype size = 0;
    for (auto it = file.lines.begin(); it != file.lines.end() && (batch.empty() || size < limit); ++it) {
      batch.push_back(*it);
      size += it->size() + 1;
    }
    // On failure the unwritten lines stay and the path keeps waiting; retry() still tries the
    // other paths.
    if (!JsonLines::appendEncoded(path, batch)) return false;
    file.lines.erase(file.lines.begin(), file.lines.begin() + static_cast<std::ptrdiff_t>(batch.size()));
    bytes_ -= size;
    file.written += static_cast<qint64>(batch.size());
    outageWritten_ += static_cast<qint64>(batch.size());
  }
  NSLog("Quillon: day record: %@ takes writes again; wrote the %d line(s) that waited", path,
        static_cast<long long>(file.written));
  // The loss is reported only once all backlogs are empty.
  if (dropped_ > 0 && bytes_ == 0) {
    NSLog("Quillon: day record: %d line(s) were lost: the disk stayed full past the memory kept for them",
          static_cast<long long>(dropped_));
    dropped_ = 0;
  }
  waiting_.erase(path);
  if (waiting_.empty()) endOutage();
  return true;
}

void AppendBacklog::endOutage() {
  if (!outage_) return;
  outage_ = false;
  const qint64 written = std::exchange(outageWritten_, 0), lost = std::exchange(outageLost_, 0);
  if (onWrittenAgain) onWrittenAgain(written, lost);
}

void AppendBacklog::keep(const QString& path, const QByteArray& line, int error) {
  const int why = error ? error : EIO;
  if (!outage_) {
    outage_ = true;
    if (onRefused) onRefused(path, QString::fromLocal8Bit(std::strerror(why)));
  }
  // A full backlog drops the newest line rather than evicting older ones, and counts it as lost
  // for this outage.
  if (bytes_ + line.size() + 1 > limitBytes) {
    ++outageLost_;
    // The notice is logged once per run of drops, since drain() resets dropped_.
    if (dropped_++ == 0)
      NSLog("Quillon: day record: %d KiB of lines wait for the disk; newer lines are dropped until it takes writes",
            static_cast<long long>(limitBytes / 1024));
    return;
  }
  auto [it, isNew] = waiting_.try_emplace(path);
  if (isNew)
    NSLog("Quillon: day record: could not write %@ (%@); its lines wait in memory until it can", path,
          QString::fromLocal8Bit(std::strerror(why)));
  it->second.lines.push_back(line);
  bytes_ += line.size() + 1;
}
