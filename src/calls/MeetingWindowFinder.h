#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

struct TopWindow;

// One on-screen window that may show a meeting, ranked by how surely it is a live call.
struct MeetingWindowCandidate {
  uint32_t id = 0;
  QString app;
  QString title;
  QString bundleID;
  double area = 0;
  int rank = 0;

  QString label() const { return title.isEmpty() ? app : app + QStringLiteral(": ") + title; }
  bool isMeetingApp() const { return rank > 0; }
  bool operator==(const MeetingWindowCandidate&) const = default;
};

// Which window shows the meeting: a meeting app's call window (3) beats a
// meeting tab in a browser (2), which beats a meeting app's other windows (1);
// other windows never qualify (0).
namespace MeetingWindowFinder {
const std::set<QString>& meetingApps();
const std::set<QString>& callOnlyApps();
const std::set<QString>& browsers();
const QStringList& inCallTitleHints();
const QStringList& meetingTitleHints();
const QStringList& notAMeetingHints();

int rank(const QString& bundleID, const QString& title);
inline bool isMeeting(const QString& bundleID, const QString& title) { return rank(bundleID, title) > 0; }

// The bundle identifier the audio scene's app table gives a process binary.
QString bundleOfBinary(const QString& binary);
// What the owner calls a window's application: the desktop entry's name for
// its binary, else the call app's name of its bundle (the binary "zoom" reads
// "Zoom").
QString displayName(const QString& binary, const QString& bundle);

using BundleOf = std::function<QString(const QString& binary)>;
using DisplayName = std::function<QString(const QString& binary, const QString& bundle)>;
// The desktop's windows as candidates, best first: viewable normal windows of
// at least 480 x 270 with a known owner.
std::vector<MeetingWindowCandidate> candidates(const std::vector<TopWindow>& windows,
                                               const BundleOf& bundleOf = bundleOfBinary,
                                               const DisplayName& displayName = MeetingWindowFinder::displayName);
// The best-ranked candidate, or the watched one while it ties the best rank.
std::optional<MeetingWindowCandidate> pick(const std::vector<MeetingWindowCandidate>& candidates,
                                           std::optional<uint32_t> watched);

// The ranking and picking fixtures; each failure is one "FAIL meeting-window/<name>"
// line, and only a clean run prints the PASS line.
bool selftest(const std::function<void(const QString&)>& line);
}  // namespace MeetingWindowFinder
