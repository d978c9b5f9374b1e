#include "calls/MeetingWindowFinder.h"

#include "capture/AudioScene.h"
#include "keep/KeepRules.h"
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

// Higher rank first, then the larger window; ties keep the listing's order.
void bestFirst(std::vector<MeetingWindowCandidate>& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.rank != b.rank ? a.rank > b.rank : a.area > b.area;
  });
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

QString bundleOfBinary(const QString& binary) {
  AudioClient client;
  client.binary = binary;
  return AudioSceneApps::bundleOf(client);
}

QString displayName(const QString& binary, const QString& bundle) {
  const QString entry = KeepRules::desktopEntryName(binary);
  return entry.isEmpty() ? KeepRules::appName(bundle) : entry;
}

std::vector<MeetingWindowCandidate> candidates(const std::vector<TopWindow>& windows, const BundleOf& bundleOf,
                                               const DisplayName& displayName) {
  std::vector<MeetingWindowCandidate> out;
  for (const TopWindow& w : windows) {
    // This application's own windows never reach here: the window list leaves them out.
    if (!w.viewable || !w.normal || w.frame.width() < 480 || w.frame.height() < 270) continue;
    if (w.binary.isEmpty()) continue;
    MeetingWindowCandidate c;
    c.id = w.id;
    c.bundleID = bundleOf(w.binary);
    c.app = displayName(w.binary, c.bundleID);
    c.title = w.title;
    c.area = double(w.frame.width()) * w.frame.height();
    c.rank = rank(c.bundleID, c.title);
    out.push_back(c);
  }
  bestFirst(out);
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

namespace MeetingWindowFinder {
namespace {
MeetingWindowCandidate fixture(uint32_t id, const char* bundle, const char* title, double area) {
  const QString b = QString::fromLatin1(bundle);
  const QString t = QString::fromLatin1(title);
  return {id, b, t, b, area, rank(b, t)};
}
}  // namespace

bool selftest(const std::function<void(const QString&)>& line) {
  bool passed = true;
  auto check = [&](bool ok, const char* name) {
    if (ok) return;
    passed = false;
    line(QStringLiteral("FAIL meeting-window/%1").arg(QLatin1String(name)));
  };
  auto r = [](const char* bundle, const char* title) { return rank(QString::fromLatin1(bundle), QString::fromUtf8(title)); };
  check(r("us.zoom.xos", "Zoom Meeting") > 0, "zoom");
  check(r("com.google.Chrome", "Meet - abc-defg-hij") > 0, "meet-tab");
  check(r("com.google.Chrome", "Inbox (3) - Gmail") == 0, "plain-tab");
  check(r("com.apple.iWork.Keynote", "Q3 Review") == 0, "keynote");
  check(r("com.google.Chrome", "Post Attendee - Zoom") == 0, "post-attendee");
  check(r("us.zoom.xos", "Zoom Workplace") < r("us.zoom.xos", "Zoom Meeting"), "call-outranks-home");
  check(r("com.tinyspeck.slackmacgap", "Slack | general") < r("com.tinyspeck.slackmacgap", "Huddle: #ops"),
        "huddle-outranks-slack");
  check(r("com.microsoft.teams2", "Weekly sync | Meeting | Microsoft Teams") == 3, "teams-meeting");

  std::vector<MeetingWindowCandidate> sorted = {fixture(1, "com.google.Chrome", "Post Attendee - Zoom", 4'000'000),
                                                fixture(2, "us.zoom.xos", "Zoom Workplace", 1'228'800),
                                                fixture(3, "us.zoom.xos", "Zoom Meeting", 1'000'000),
                                                fixture(4, "com.google.Chrome", "Meet - abc-defg-hij", 3'000'000)};
  bestFirst(sorted);
  const auto firstRanked = std::find_if(sorted.begin(), sorted.end(), [](const auto& c) { return c.rank > 0; });
  check(firstRanked != sorted.end() && firstRanked->id == 3, "call-wins");
  const auto whileTab = pick(sorted, 4);
  check(whileTab && whileTab->id == 3, "call-wins-while-watching-tab");
  const auto sticky = pick({fixture(5, "us.zoom.xos", "Zoom Meeting", 2'000'000),
                            fixture(3, "us.zoom.xos", "Zoom Meeting", 900'000)},
                           3);
  check(sticky && sticky->id == 3, "sticky-after-resize");
  check(!pick({fixture(9, "com.google.Chrome", "Inbox", 5'000'000)}, std::nullopt), "nothing-to-watch");
  // Area alone would pick the post-attendee page: the ranking is what picks the call.
  const auto largest = std::max_element(sorted.begin(), sorted.end(),
                                        [](const auto& a, const auto& b) { return a.area < b.area; });
  if (largest->id == 3) {
    line(QStringLiteral("FAIL meeting-window/inert-control"));
    return false;
  }
  if (passed)
    line(QStringLiteral("PASS meeting-window: call windows outrank tabs and home windows, post-attendee pages ignored, "
                        "pick sticks (inert control can fail)"));
  return passed;
}
}  // namespace MeetingWindowFinder
