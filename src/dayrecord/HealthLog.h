#pragma once
#include <QJsonObject>
#include <QString>

class SerialQueue;

// The capture-health log, <recordings>/Transcripts/capture-health.jsonl: one
// compact, sorted-key JSON object per capture failure, retry, recovery or
// known gap, only ever appended. The day transcript reads it back to mark the
// stretches that were not recorded.
namespace HealthLog {
QString path(const QString& recordingsDir);
// Appends one row now, on the calling thread. Creates Transcripts/ (0700) and
// the file (0600); when the file cannot be opened it logs
// "Quillon: capture health: could not write <path>" and drops the row.
bool append(const QString& recordingsDir, const QJsonObject& row);
// The writer capture uses: encodes on the caller's thread and appends on the
// given file queue (`<bundle id>.files`), so rows from every writer stay whole
// and in order.
void write(SerialQueue& fileQueue, const QString& recordingsDir, const QJsonObject& row);
}  // namespace HealthLog
