/*
 * Turns a snapshot of the shell's inputs into the plain text and flags that the status menu shows.
 * statusMenuState copies the flags and formats the times as clock text. It picks the second line
 * by priority, keeps the update line only when it matters, and reads the last Plaud sync from its
 * state file. elapsed formats the running time for the headline.
 */
#include "app/StatusMenuState.h"

#include "core/DayNames.h"
#include "core/Files.h"
#include "core/Json.h"

#include <cmath>

namespace {
QString subline(const StatusMenuInputs& in) {
  // The order matches the headline: paused first, then off the record, then a call, then plain
  // recording, then Always On.
  if (in.paused) return QStringLiteral("Vadiz Mode: nothing is captured until you resume");
  if (in.offRecordSince) return QStringLiteral("Nothing said now is written down");
  if (in.callOn)
    return in.callPartner ? QStringLiteral("Call with ") + *in.callPartner + QStringLiteral(" · voices labeled")
                          : QStringLiteral("Call · you and the other side labeled");
  if (in.recording) return QStringLiteral("Mic only (no call, media stays out)");
  if (in.alwaysOn) return QStringLiteral("Listening starts when the microphone is ready");
  return QStringLiteral("Turn on Always On or start a recording");
}

std::optional<QString> news(const QString& updateLine) {
  // The match ignores case and is on substrings. For example, "Update failed" is kept, while
  // "Checking…" gives nullopt and no news line.
  const QString lower = updateLine.toLower();
  for (const char* word : {"ready", "couldn", "fail"})
    if (lower.contains(QLatin1String(word))) return updateLine;
  return std::nullopt;
}

// The last Plaud sync as a clock time; empty when the file says nothing usable.
QString plaudDetail(const QString& statePath) {
  if (statePath.isEmpty()) return {};
  const std::optional<QByteArray> bytes = Files::read(statePath);
  if (!bytes) return {};
  const std::optional<QJsonObject> state = Json::decodeObject(*bytes);
  // A missing, unreadable or non-object file, or a last_sync that is not a number, all give an
  // empty detail.
  if (!state || !state->value(QStringLiteral("last_sync")).isDouble()) return {};
  return DayNames::clock(state->value(QStringLiteral("last_sync")).toDouble());
}
}  // namespace

QString elapsed(std::optional<double> startedAt, double now) {
  if (!startedAt) return QStringLiteral("0:00");
  // A start in the future clamps to 0. For example, 247 s gives "4:07" and 3729 s gives "1:02:09".
  const long long s = std::max(0LL, static_cast<long long>(now - *startedAt));
  if (s < 3600) return QString::asprintf("%lld:%02lld", s / 60, s % 60);
  return QString::asprintf("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

StatusMenuState statusMenuState(const StatusMenuInputs& in) {
  StatusMenuState m;
  m.recording = in.recording;
  // When not recording, elapsed stays empty even if a start time is given.
  m.elapsed = in.recording ? elapsed(in.startedAt, in.now) : QString();
  m.paused = in.paused;
  m.alwaysOn = in.alwaysOn;
  if (in.offRecordSince) m.offRecordSince = DayNames::clock(*in.offRecordSince);
  if (in.keepingFrom) m.keepingSince = DayNames::clock(*in.keepingFrom);
  m.subline = subline(in);
  m.presence = in.presence;
  m.prompterRunning = in.prompterRunning;
  m.windowOpen = in.windowOpen;
  m.version = QStringLiteral("Quillon ") + in.version;
  // An empty build number leaves the version as "Quillon " followed by the version alone, with no
  // parentheses.
  if (!in.buildNumber.isEmpty()) m.version += QStringLiteral(" (") + in.buildNumber + QLatin1Char(')');
  m.news = news(in.updateStatusLine);
  m.plaudConnected = in.plaudConnected;
  // The state file is read only when Plaud is connected. Otherwise the detail stays empty.
  if (in.plaudConnected) m.plaudDetail = plaudDetail(in.plaudStatePath);
  // Titles are joined in the order given. For example, two titles A and B read "A and B", which
  // the menu wraps as "Turn on A and B…".
  if (!in.lostPermissionTitles.isEmpty()) m.lostPermissions = in.lostPermissionTitles.join(QStringLiteral(" and "));
  return m;
}
