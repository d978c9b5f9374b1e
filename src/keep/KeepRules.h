#pragma once
#include "dayrecord/DayLine.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QRegularExpression;

// The small questions around kept calls and meetings: how long a call must
// last to be kept, whether a calendar event is a meeting, what a call app is
// called, who a call was with and what a kept call or talk is titled.
namespace KeepRules {
inline constexpr double minCallSeconds = 60;

// A join link of a meeting service anywhere in a text (case-insensitive).
const QRegularExpression& meetingLink();
// An event with another attendee, or one whose location, notes or link
// (joined with spaces) holds a meeting link: a solo block is not a meeting.
bool isMeeting(int otherAttendees, const QString& text);

// The display name of a call app by its bundle identifier: the known
// prefixes first, then the running application's own name, else "Call".
QString appName(const QString& bundle);
// The name the desktop gives an application id: "Name=" of "<id>.desktop" in
// the XDG data folders' "applications"; empty when no entry names it.
QString desktopEntryName(const QString& appId);

// "Zoom call with …", "Call", "Zoom + Slack call: …": a title that opens
// with a call, not one whose first word only begins with "call".
bool looksLikeCall(const QString& title);

// The proposed name of a call's far side, kept only when the call's own
// lines bear it out: a far-side self-introduction, or two mentions, before
// the last 30 seconds (sign-offs do not count).
std::optional<QString> callWho(const std::optional<QString>& candidate, const std::vector<DayLine>& lines,
                               double end);

// The title of a kept call or conversation: the calendar event's; for calls
// the app base with who it was with or the gist; else the gist, "Talk with
// …" or "Conversation".
QString title(const QStringList& apps, const std::optional<QString>& event, const std::optional<QString>& gist,
              const std::optional<QString>& who, const QString& kind);
}  // namespace KeepRules
