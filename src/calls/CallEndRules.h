#pragma once
#include <QString>
#include <optional>

// Small rules around how recordings end. The meeting end and the restart
// guard have files of their own (MeetingEnd.h, RestartGuard.h).

// How long recording audio is kept as a backup of its transcript.
namespace AudioBackup {
// Audio older than this may go: none when the backup is off (days < 1) or text is kept for ever.
std::optional<double> cutoff(std::optional<double> textCutoff, int backupDays, double now);
// The transcript reaches more than 30 s past the segment's end.
bool transcriptVerified(double segmentEnd, double latestLine);
bool mayDelete(double segmentEnd, std::optional<double> cutoff, double latestLine, bool linesInside);
// The settings line for the backup days.
QString describe(int backupDays);
}  // namespace AudioBackup

// The console's capture notice.
namespace CaptureNotice {
// A notice about a recording that ended, which a new recording makes stale;
// a live notice (call audio off) stays.
bool isStale(const QString& notice);
}  // namespace CaptureNotice
