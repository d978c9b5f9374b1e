#include "QuillonProcess.h"
#include "core/JsonLines.h"
#include "support/TrayHost.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include <X11/keysym.h>

// The real executable on a private X server: quitting with the window open,
// and the end of the session.
using namespace QuillonProcess;

namespace {
// Settings of one presence: the first run opens the main window.
QByteArray presence(bool dockOnly) {
  return dockOnly ? R"({"appPresence": 1, "appPresenceDockDefault20261018": true})" : "{}";
}
}  // namespace

TEST(ProcessOnDisplay, QuitWithTheWindowOpenEndsTheProcessInBothPresences) {
  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  XInput keys(x.display());
  ASSERT_TRUE(keys.ok());
  for (bool dockOnly : {false, true}) {
    for (const char* how : {"SIGTERM", "Ctrl+Q"}) {
      SCOPED_TRACE(std::string(dockOnly ? "Dock only, " : "Menu bar, ") + how);
      Home home;
      home.display = x.display();
      home.settings(presence(dockOnly));
      Copy copy(home);
      ASSERT_TRUE(copy.waitLaunched(home));
      ASSERT_TRUE(TestEnv::waitFor([&] { return keys.windowShown("Quillon"); }, 20000)) << "the window never showed";
      if (QByteArray(how) == "SIGTERM") {
        ::kill(copy.pid(), SIGTERM);
      } else {
        // No window manager: the window takes the keyboard when it activates itself.
        ASSERT_TRUE(TestEnv::waitFor([&] { return keys.focused("Quillon"); }, 10000)) << "the window never took focus";
        keys.chord({XK_Control_L, XK_q});
      }
      EXPECT_EQ(copy.ended(), 0) << "the process was still running: the window cancelled the quit";
      EXPECT_FALSE(QFile::exists(home.marker()));
    }
  }
}

// With a tray host the tray item's own window counts as a window too: Quit
// in the tray's menu must still end the process with the main window open.
TEST(ProcessOnDisplay, QuitInTheTrayMenuEndsTheProcessWithTheWindowOpen) {
  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  XInput screen(x.display());
  TrayHost tray(x.display());
  ASSERT_TRUE(tray.shown()) << "the tray host never showed";
  Home home;
  home.display = x.display();
  Copy copy(home);
  ASSERT_TRUE(copy.waitLaunched(home));
  ASSERT_TRUE(TestEnv::waitFor([&] { return screen.windowShown("Quillon"); }, 20000)) << "the window never showed";
  ASSERT_TRUE(TestEnv::waitFor([&] { return copy.logged(kHotKeyRegistered); })) << "the launch never finished";
  const std::optional<QRect> menu = TrayHost::openMenu(screen, "quillon");
  ASSERT_TRUE(menu) << "the tray menu never opened";
  // Up from no row picks the last live row, "Quit" (the version below it only informs).
  screen.chord({XK_Up});
  screen.chord({XK_Return});
  EXPECT_EQ(copy.ended(), 0) << "the process was still running: a window cancelled the quit";
  EXPECT_FALSE(QFile::exists(home.marker()));
}

// Logging out takes the X server away: that is an orderly quit, and the next
// launch sees no gap to report.
TEST(ProcessOnDisplay, TheEndOfTheSessionIsAnOrderlyQuit) {
  Home home;
  home.settings(R"({"alwaysOn": true})");
  {
    XServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    home.display = x.display();
    Copy copy(home);
    ASSERT_TRUE(copy.waitLaunched(home));
    x.stop();
    EXPECT_EQ(copy.ended(), 0);
    EXPECT_TRUE(copy.logged("Quillon: the display connection closed (the session ended); quitting"));
    EXPECT_TRUE(copy.logged("Quillon: quitting"));
    EXPECT_FALSE(QFile::exists(home.marker())) << "the marker of a crash was left";
  }
  const QString segment = home.recordings() + "/2026-12-13_10-00-00+0000.aac";
  TestEnv::writeFile(segment, "aac");
  setMtime(segment, now() - 600);
  home.display.clear();
  Copy next(home);
  ASSERT_TRUE(next.waitLaunched(home));
  EXPECT_EQ(next.stop(SIGTERM), 0);
  EXPECT_TRUE(next.stderrLines().filter("the last run ended without quitting").isEmpty());
  EXPECT_TRUE(JsonLines::read(home.recordings() + "/Transcripts/capture-health.jsonl").empty());
}

// No tray on this desktop (or Dock only hides the tray item) and a start in
// the background: the window shows, or nothing would let a person reach
// Quillon.
TEST(ProcessOnDisplay, WithNoTrayItemTheWindowShowsAtLaunch) {
  XServer x;
  ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
  XInput screen(x.display());
  for (bool dockOnly : {false, true}) {
    SCOPED_TRACE(dockOnly ? "Dock only" : "Menu bar");
    Home home;
    home.display = x.display();
    home.settings(dockOnly ? R"({"didFirstLaunch": true, "appPresence": 1, "appPresenceDockDefault20261018": true})"
                           : R"({"didFirstLaunch": true})");
    Copy copy(home);
    ASSERT_TRUE(copy.waitLaunched(home));
    EXPECT_TRUE(TestEnv::waitFor([&] { return screen.windowShown("Quillon"); }, 20000));
    EXPECT_EQ(copy.stop(SIGTERM), 0);
  }
}
