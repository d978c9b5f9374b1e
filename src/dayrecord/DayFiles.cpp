// Day files: one JSON object per line, appended; read back line by line so
// that a torn or damaged line costs only itself.
#include "core/Files.h"
#include "core/JsonLines.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/PlatformJson.h"

#include <QFileInfo>

std::vector<QJsonObject> DayMemory::readObjects(const QString& path) { return JsonLines::read(path); }

std::optional<std::vector<DayLine>> DayMemory::readDayFile(const QString& path) {
  if (!QFileInfo::exists(path)) return std::vector<DayLine>{};
  const auto bytes = Files::read(path);
  if (!bytes) return std::nullopt;
  return dayLines(*bytes);
}

std::vector<DayLine> DayMemory::dayLines(const QByteArray& bytes) {
  std::vector<DayLine> lines;
  // Objects that DayLine::fromJson rejects are dropped without notice; the rest keep their order
  // in the file.
  for (const QJsonObject& o : JsonLines::parse(bytes))
    if (auto line = DayLine::fromJson(o)) lines.push_back(std::move(*line));
  return lines;
}

namespace {
// Tests the folder that would hold `path`, not the file itself.
bool folderExists(const QString& path) { return QFileInfo(QFileInfo(path).absolutePath()).isDir(); }

template <typename T, typename Encode>
bool writeLines(const std::vector<T>& values, const QString& path, Encode encode) {
  if (!folderExists(path)) return false;
  QByteArray text;
  for (const T& v : values) {
    text.append(encode(v));
    // Every value, the last included, ends with a newline, so a later append starts on a line of
    // its own.
    text.append('\n');
  }
  // The whole text goes to Files::writeAtomically in one piece, and its answer is the writer's
  // answer.
  return Files::writeAtomically(path, text);
}
}  // namespace

bool DayMemory::writeJSONL(const std::vector<DayLine>& lines, const QString& path) {
  return writeLines(lines, path, [](const DayLine& l) { return l.encode(); });
}

bool DayMemory::writeJSONL(const std::vector<RememberNote>& notes, const QString& path) {
  return writeLines(notes, path, [](const RememberNote& n) { return PlatformJson::encode(n.toJson()); });
}

// A single line goes through the same JsonLines::appendEncoded as a batch, as a one-element list.
void DayMemory::append(const DayLine& line, const QString& path) { JsonLines::appendEncoded(path, {line.encode()}); }

void DayMemory::appendJSONL(const std::vector<DayLine>& lines, const QString& path) {
  // When the folder is missing, the whole batch is dropped and nothing is reported.
  if (!folderExists(path)) return;
  std::vector<QByteArray> encoded;
  encoded.reserve(lines.size());
  for (const DayLine& l : lines) encoded.push_back(l.encode());
  JsonLines::appendEncoded(path, encoded);
}
