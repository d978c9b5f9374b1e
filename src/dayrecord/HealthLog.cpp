/*
 * Writes rows of the capture-health log. append encodes and writes on the caller's thread, while
 * write encodes at once and queues the append on a serial file queue. Both go through one helper,
 * which logs the file path and returns false when the append fails.
 */
#include "dayrecord/HealthLog.h"

#include "core/Dispatch.h"
#include "core/JsonLines.h"
#include "core/Log.h"
#include "dayrecord/PlatformJson.h"

namespace {
bool appendEncoded(const QString& dir, const QByteArray& encoded) {
  const QString file = HealthLog::path(dir);
  if (JsonLines::appendEncoded(file, {encoded})) return true;
  NSLog("Quillon: capture health: could not write %@", file);
  return false;
}
}  // namespace

namespace HealthLog {
QString path(const QString& recordingsDir) { return recordingsDir + QStringLiteral("/Transcripts/capture-health.jsonl"); }

bool append(const QString& recordingsDir, const QJsonObject& row) {
  return appendEncoded(recordingsDir, PlatformJson::encode(row));
}

void write(SerialQueue& fileQueue, const QString& recordingsDir, const QJsonObject& row) {
  QByteArray encoded = PlatformJson::encode(row);
  // The row is encoded before queuing, and the directory is copied into the closure, so the queued
  // work needs nothing from the caller afterwards.
  fileQueue.async([recordingsDir, encoded = std::move(encoded)] { appendEncoded(recordingsDir, encoded); });
}
}  // namespace HealthLog
