/*
 * Appends JSON objects as newline-terminated lines and reads them back. A writer takes the
 * per-path mutex from lockFor, opens the file with O_APPEND, notes its length, adds a newline when
 * the last byte is not one, then writes everything in one buffer; a failed write is truncated back
 * to that length. Readers stream lines through forEach or split bytes already read with parse,
 * skipping blank and undecodable lines.
 */
#include "core/JsonLines.h"

#include "core/Files.h"
#include "core/Json.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

namespace {
// One lock per file path: "one writer per file" within the process.
std::mutex& lockFor(const QString& path) {
  static std::mutex registryLock;
  static std::unordered_map<QString, std::unique_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> guard(registryLock);
  // operator[] inserts an empty slot on first use; each mutex lives on the heap, so references
  // already handed out stay valid when the map rehashes, and no entry is ever erased.
  auto& slot = locks[path];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

namespace JsonLines {
bool appendEncoded(const QString& path, const std::vector<QByteArray>& lines) {
  if (lines.empty()) return true;
  std::lock_guard<std::mutex> guard(lockFor(path));
  Files::ensurePrivateDir(QFileInfo(path).absolutePath());
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  QByteArray out;
  // The length before this write, which ftruncate restores on failure; -1 on error skips both the
  // torn-line check and the truncation.
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    char last = '\n';
    // When pread fails, last stays '\n' and no newline is added.
    if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n') out.append('\n');
  }
  for (const QByteArray& line : lines) {
    out.append(line);
    out.append('\n');
  }
  if (Files::writeAll(fd, out.constData(), out.size())) {
    ::close(fd);
    return true;
  }
  // A full disk may take part of the lines: cut them off again, so the file
  // holds whole lines only and the caller can write them all later.
  const int error = errno;
  if (size >= 0) (void)::ftruncate(fd, size);
  ::close(fd);
  errno = error;
  return false;
}

bool append(const QString& path, const QJsonObject& object) {
  return appendEncoded(path, {Json::encode(object)});
}

void forEach(const QString& path, const std::function<bool(const QJsonObject&)>& visit) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    // Trimming also drops a trailing '\r' or spaces before decoding.
    if (line.isEmpty()) continue;
    if (auto obj = Json::decodeObject(line)) {
      if (!visit(*obj)) return;
    }
  }
}

std::vector<QJsonObject> parse(const QByteArray& bytes) {
  std::vector<QJsonObject> out;
  qsizetype start = 0;
  while (start < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', start);
    if (end < 0) end = bytes.size();
    const QByteArray line = bytes.mid(start, end - start).trimmed();
    if (!line.isEmpty()) {
      if (auto obj = Json::decodeObject(line)) out.push_back(std::move(*obj));
    }
    // Past the newline; for a final line without one, end is bytes.size() and the loop ends.
    start = end + 1;
  }
  return out;
}

std::vector<QJsonObject> read(const QString& path) {
  auto bytes = Files::read(path);
  if (!bytes) return {};
  return parse(*bytes);
}
}  // namespace JsonLines
