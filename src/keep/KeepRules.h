#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QRegularExpression;

// The small questions around kept calls and meetings: how long a call must
// last to be kept, whether a calendar event is a meeting, what a call app is
// called.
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
}  // namespace KeepRules
