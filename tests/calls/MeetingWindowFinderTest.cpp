#include "calls/MeetingWindowFinder.h"
#include "platform/windows/TopLevelWindows.h"
#include "support/Utf8.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

using namespace MeetingWindowFinder;

namespace {

MeetingWindowCandidate candidate(uint32_t id, const char* bundle, const char* title, double area) {
  return {id, s(bundle), s(title), s(bundle), area, rank(s(bundle), s(title))};
}

TopWindow window(uint32_t id, const char* binary, const char* title, QRect frame) {
  TopWindow w;
  w.id = id;
  w.pid = 100 + static_cast<pid_t>(id);
  w.binary = s(binary);
  w.title = s(title);
  w.frame = frame;
  w.viewable = w.normal = true;
  return w;
}
}  // namespace

TEST(MeetingWindowFinder, RanksCallWindowsOverTabsOverHomeWindows) {
  struct Case {
    const char* bundle;
    const char* title;
    int rank;
  };
  const Case cases[] = {
      {"us.zoom.xos", "Zoom Meeting", 3},
      {"us.zoom.xos", "Zoom Workplace", 1},
      {"com.tinyspeck.slackmacgap", "Huddle: #ops", 3},
      {"com.tinyspeck.slackmacgap", "Slack | general", 1},
      {"com.microsoft.teams2", "Weekly sync | Meeting | Microsoft Teams", 3},
      {"com.apple.FaceTime", "", 3},
      {"com.google.Chrome", "Meet - abc-defg-hij", 2},
      {"com.google.Chrome", "Inbox (3) - Gmail", 0},
      {"com.google.Chrome", "Post Attendee - Zoom", 0},
      {"org.mozilla.firefox", "Zoom Workplace", 0},
      {"com.apple.iWork.Keynote", "Q3 Review", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(rank(s(c.bundle), s(c.title)), c.rank) << c.bundle << " " << c.title;
}

TEST(MeetingWindowFinder, PicksTheBestRankAndSticksWithAWatchedWindowWhileItTies) {
  // In the candidates' order; by area alone the post-attendee tab would win.
  const std::vector<MeetingWindowCandidate> list = {candidate(3, "us.zoom.xos", "Zoom Meeting", 1'000'000),
                                                    candidate(4, "com.google.Chrome", "Meet - abc-defg-hij", 3'000'000),
                                                    candidate(2, "us.zoom.xos", "Zoom Workplace", 1'228'800),
                                                    candidate(1, "com.google.Chrome", "Post Attendee - Zoom", 4'000'000)};
  EXPECT_EQ(pick(list, std::nullopt)->id, 3u);
  EXPECT_EQ(pick(list, 4)->id, 3u);  // a call window wins over a watched tab
  EXPECT_EQ(pick({candidate(5, "us.zoom.xos", "Zoom Meeting", 2'000'000), candidate(3, "us.zoom.xos", "Zoom Meeting", 900'000)},
                 3)->id,
            3u);
  EXPECT_FALSE(pick({candidate(9, "com.google.Chrome", "Inbox", 5'000'000)}, 9));
}

TEST(MeetingWindowFinder, CandidatesAreViewableNormalWindowsOfSizeBestFirst) {
  std::vector<TopWindow> windows = {
      window(1, "chrome", "Post Attendee - Zoom", {0, 0, 2000, 2000}),
      window(2, "zoom", "Zoom Workplace", {0, 0, 1280, 960}),
      window(3, "zoom", "Zoom Meeting", {0, 0, 1000, 1000}),
      window(4, "chrome", "Meet - abc-defg-hij", {0, 0, 3000, 1000}),
      window(5, "zoom", "Zoom Meeting", {0, 0, 479, 800}),  // too narrow
      window(6, "zoom", "Zoom Meeting", {0, 0, 800, 269}),  // too low
      window(7, "", "Zoom Meeting", {0, 0, 1600, 900}),     // no known owner
  };
  TopWindow hidden = window(8, "zoom", "Zoom Meeting", {0, 0, 1600, 900});
  hidden.viewable = false;
  TopWindow menu = window(9, "zoom", "Zoom Meeting", {0, 0, 1600, 900});
  menu.normal = false;
  windows.push_back(hidden);
  windows.push_back(menu);
  auto bundle = [](const QString& binary) {
    return binary == QLatin1String("zoom") ? s("us.zoom.xos") : s("com.google.Chrome");
  };
  const auto got = candidates(windows, bundle);
  std::vector<uint32_t> ids;
  for (const auto& c : got) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 4, 2, 1}));
  EXPECT_EQ(got.front().area, 1'000'000);
  EXPECT_EQ(got.front().label(), s("Zoom: Zoom Meeting"));
}

TEST(MeetingWindowFinder, AnAppIsNamedByItsBinarysDesktopEntryElseByItsBundle) {
  const QString data = TestEnv::freshDir();
  qputenv("XDG_DATA_HOME", data.toUtf8());
  TestEnv::writeFile(data + "/applications/chrome.desktop", "[Desktop Entry]\nName=Example Browser\n");
  const auto got = candidates({window(1, "zoom", "Zoom Meeting", {0, 0, 800, 450}),
                               window(2, "chrome", "Meet - abc-defg-hij", {0, 0, 800, 450}),
                               window(3, "made-up-app", "Notes", {0, 0, 800, 450})});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].bundleID, s("us.zoom.xos"));
  EXPECT_EQ(got[0].app, s("Zoom"));
  EXPECT_EQ(got[1].app, s("Example Browser"));
  EXPECT_EQ(got[2].app, s("Call"));
}
