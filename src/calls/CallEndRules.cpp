/*
 * Holds the small decisions made when recordings end: how long backup audio stays, whether a
 * segment's audio may be deleted, the settings wording for the backup, and which capture notices a
 * new recording clears.
 */
#include "calls/CallEndRules.h"

#include <algorithm>

namespace AudioBackup {
std::optional<double> cutoff(std::optional<double> textCutoff, int backupDays, double now) {
  if (backupDays < 1 || !textCutoff) return std::nullopt;
  // The smaller cutoff wins, so audio stays for the longer of the two windows. Example: text kept
  // one day, backup seven days: min(now - 604800, now - 86400) gives now - 604800.
  return std::min(now - backupDays * 86400.0, *textCutoff);
}

// Strictly more than 30 s: a last line exactly 30 s past the end does not verify.
bool transcriptVerified(double segmentEnd, double latestLine) { return segmentEnd + 30 < latestLine; }

bool mayDelete(double segmentEnd, std::optional<double> cutoff, double latestLine, bool linesInside) {
  // All four must hold: a cutoff exists, the segment ended before it, it has lines inside it, and
  // the transcript got past its end.
  return cutoff && segmentEnd < *cutoff && linesInside && transcriptVerified(segmentEnd, latestLine);
}

QString describe(int backupDays) {
  if (backupDays < 1) return QStringLiteral("Audio of everything is kept on this computer until you delete it.");
  return QStringLiteral("Audio of everything is kept on this computer for %1 day%2 as a backup, then cleared, and only "
                        "after its transcript is saved.")
      .arg(backupDays)
      .arg(backupDays == 1 ? QString() : QStringLiteral("s"));
}
}  // namespace AudioBackup

namespace CaptureNotice {
bool isStale(const QString& notice) {
  // A case-sensitive prefix test, so an empty notice or a live call-audio notice is never stale.
  return notice.startsWith(QLatin1String("Recording ended early")) ||
         notice.startsWith(QLatin1String("System audio capture dropped out"));
}
}  // namespace CaptureNotice
