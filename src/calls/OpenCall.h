#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The call that was open when the application stopped, kept in
// "open-call.json" in the support folder so that a relaunch close in time and
// inside the same meeting simply continues it.
namespace OpenCall {
struct Saved {
  double start = 0;     // seconds since 1970
  double lastSeen = 0;  // the last reading that showed the call
  QStringList apps;     // display names, sorted
  std::optional<QString> event;
  bool operator==(const Saved&) const = default;
};

inline constexpr double resumeGrace = 120;  // a resumed call may go unseen this long
inline constexpr double sameMeetingWindow = 600;
inline constexpr double noMeetingWindow = 180;

QString fileIn(const QString& supportDir);
std::optional<Saved> load(const QString& path);
// Atomic and private; any failure is ignored (the next save tries again).
void save(const Saved& saved, const QString& path);
void clear(const QString& path);
bool resumes(const Saved& saved, double now, const std::optional<QString>& eventNow);

// The fixture checks of the always-on self-test; the file goes to a private
// temporary folder of their own.
void selftest(const std::function<void(bool ok, const QString& name)>& check);
}  // namespace OpenCall
