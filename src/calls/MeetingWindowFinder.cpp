#include "calls/MeetingWindowFinder.h"

#include "platform/windows/TopLevelWindows.h"

#include <algorithm>

namespace MeetingWindowFinder {
const std::set<QString>& meetingApps() {
  static const std::set<QString> s = {
      "us.zoom.xos",          "com.microsoft.teams2",     "com.microsoft.teams", "com.cisco.webexmeetingsapp",
      "com.webex.meetingmanager", "com.tinyspeck.slackmacgap", "com.apple.FaceTime", "com.hnc.Discord",
      "com.gotomeeting.GoToMeeting", "com.bluejeans.BlueJeans"};
  return s;
}
const std::set<QString>& callOnlyApps() {
  static const std::set<QString> s = {"com.apple.FaceTime", "com.cisco.webexmeetingsapp", "com.gotomeeting.GoToMeeting",
                                      "com.bluejeans.BlueJeans"};
  return s;
}
const std::set<QString>& browsers() {
  static const std::set<QString> s = {"com.google.Chrome",     "com.apple.Safari", "company.thebrowser.Browser",
                                      "com.microsoft.edgemac", "org.mozilla.firefox", "com.brave.Browser",
                                      "com.operasoftware.Opera"};
  return s;
}
const QStringList& inCallTitleHints() {
  static const QStringList l = {"zoom meeting", "zoom webinar", "meeting", "huddle", "call", "webinar"};
  return l;
}
const QStringList& meetingTitleHints() {
  static const QStringList l = {"meet -", "google meet", "zoom", "teams", "webex", "whereby", "around"};
  return l;
}
const QStringList& notAMeetingHints() {
  static const QStringList l = {"post attendee", "postattendee", "launch meeting", "join meeting", "zoom workplace"};
  return l;
}

namespace {
bool holdsAny(const QString& t, const QStringList& hints) {
  return std::any_of(hints.begin(), hints.end(), [&](const QString& h) { return t.contains(h); });
}
}  // namespace

int rank(const QString& bundleID, const QString& title) {
  const QString t = title.toLower();
  if (meetingApps().count(bundleID)) {
    if (callOnlyApps().count(bundleID) || holdsAny(t, inCallTitleHints())) return 3;
    return 1;
  }
  if (browsers().count(bundleID)) {
    if (holdsAny(t, notAMeetingHints())) return 0;
    return holdsAny(t, meetingTitleHints()) ? 2 : 0;
  }
  return 0;
}

std::vector<MeetingWindowCandidate> candidates(const std::vector<TopWindow>& windows,
                                               const std::function<QString(const QString&)>& bundleOf,
                                               const std::function<QString(const QString&)>& appName) {
  std::vector<MeetingWindowCandidate> out;
  for (const TopWindow& w : windows) {
    // This application's own windows never reach here: the window list leaves them out.
    if (!w.viewable || !w.normal || w.frame.width() < 480 || w.frame.height() < 270) continue;
    if (w.binary.isEmpty()) continue;
    MeetingWindowCandidate c;
    c.id = w.id;
    c.bundleID = bundleOf(w.binary);
    c.app = appName ? appName(c.bundleID) : w.binary;
    if (c.app.isEmpty()) c.app = w.binary;
    c.title = w.title;
    c.area = double(w.frame.width()) * w.frame.height();
    c.rank = rank(c.bundleID, c.title);
    out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return a.rank != b.rank ? a.rank > b.rank : a.area > b.area;
  });
  return out;
}

std::optional<MeetingWindowCandidate> pick(const std::vector<MeetingWindowCandidate>& candidates,
                                           std::optional<uint32_t> watched) {
  auto best = std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.rank > 0; });
  if (best == candidates.end()) return std::nullopt;
  if (watched) {
    auto w = std::find_if(candidates.begin(), candidates.end(), [&](const auto& c) { return c.id == *watched; });
    if (w != candidates.end()) return w->rank >= best->rank ? *w : *best;
  }
  return *best;
}
}  // namespace MeetingWindowFinder
