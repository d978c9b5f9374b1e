#include "QuillonProcess.h"
#include "support/TrayHost.h"
#include "support/XInput.h"
#include "support/XServer.h"

#include "capture/CaptureTestAudio.h"
#include "capture/SessionHead.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <X11/keysym.h>
#include <sys/stat.h>

// The real executable beside a private sound server: a recording started by
// hand writes its first segment. System audio stays on, as a new owner has it.
using namespace QuillonProcess;

namespace {
// A loaded machine can take many seconds to start the encoder.
constexpr int kSegmentLimitMs = 45000;

QStringList segmentsIn(const QString& dir) {
  return QDir(dir).entryList({QStringLiteral("*.aac")}, QDir::Files, QDir::Name);
}
QStringList segments(const Home& home) { return segmentsIn(home.recordings()); }

// The pid of a child of `parent` with that command name, or -1.
long long childNamed(pid_t parent, const QByteArray& name) {
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const long long pid = entry.toLongLong(&number);
    if (!number) continue;
    const QByteArray stat = TestEnv::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
    if (open < 0 || close < 0 || stat.mid(open + 1, close - open - 1) != name) continue;
    if (stat.mid(close + 2).split(' ').value(1).toLongLong() == parent) return pid;
  }
  return -1;
}
bool segmentWritten(const Home& home) {
  return TestEnv::waitFor([&] { return !segments(home).isEmpty(); }, kSegmentLimitMs);
}

// A private X server with a keyboard, and a home whose copies run on it.
struct OnDisplay {
  XServer x;
  XInput keys{x.display()};
  Home home;
  explicit OnDisplay(const QByteArray& settings) {
    home.display = x.display();
    home.settings(settings);
  }
};
}  // namespace

TEST(ProcessRecording, StartOnLaunchWritesASegment) {
  Home home;
  home.settings(R"({"autoStartOnLaunch": true})");
  Copy copy(home);
  ASSERT_TRUE(copy.waitLaunched(home));
  EXPECT_TRUE(segmentWritten(home)) << copy.stderrLines().join('\n').toStdString();
  EXPECT_FALSE(copy.logged("Marrowby: Screen Recording not granted; prompting (grant takes effect after relaunch)"));
  EXPECT_EQ(copy.stop(SIGTERM), 0);
}

TEST(ProcessRecording, TheHotKeyStartsARecordingAndAHeldKeyTogglesOnce) {
  OnDisplay on(R"({"didFirstLaunch": true})");  // not a first run: the hot key works without the window in front
  ASSERT_FALSE(on.x.display().isEmpty()) << "Xvfb did not start";
  Home& home = on.home;
  Copy copy(home);
  ASSERT_TRUE(copy.waitLaunched(home));
  ASSERT_TRUE(TestEnv::waitFor([&] { return copy.logged(kHotKeyRegistered); }));
  // Held for 1.5 s: the server repeats the key many times over.
  on.keys.chord({XK_Super_L, XK_Shift_L, XK_r}, 1500);
  EXPECT_TRUE(segmentWritten(home)) << copy.stderrLines().join('\n').toStdString();
  TestEnv::waitFor([] { return false; }, 1000);
  const QStringList log = copy.stderrLines();
  EXPECT_EQ(log.filter("recording started").size(), 1) << log.join('\n').toStdString();
  EXPECT_TRUE(log.filter("recording stopped").isEmpty()) << "the held key toggled again";
  EXPECT_EQ(copy.stop(SIGTERM), 0);
}

// A shortcut whose key has no global hot key ("f5" is not a key the hot
// keys know) leaves the Record menu item its key: the menu starts the
// recording while the window has the keyboard.
TEST(ProcessRecording, TheRecordMenuItemStartsARecording) {
  OnDisplay on(R"({"recShortcut": "cmd+shift+f5"})");
  ASSERT_FALSE(on.x.display().isEmpty()) << "Xvfb did not start";
  Home& home = on.home;
  Copy copy(home);
  ASSERT_TRUE(copy.waitLaunched(home));
  ASSERT_TRUE(TestEnv::waitFor([&] { return on.keys.focused("Quillon"); }, 20000)) << "the window never took focus";
  on.keys.chord({XK_Super_L, XK_Shift_L, XK_f});
  EXPECT_TRUE(segmentWritten(home)) << copy.stderrLines().join('\n').toStdString();
  EXPECT_TRUE(copy.stderrLines().filter("registerHotKey").isEmpty()) << "a hot key took the combination";
  EXPECT_EQ(copy.stop(SIGTERM), 0);
}

// The tray item's menu, docked in a real tray host, right after the launch:
// its "Start recording" row starts the recording.
TEST(ProcessRecording, TheTrayMenusStartWritesASegment) {
  OnDisplay on(R"({"didFirstLaunch": true})");
  ASSERT_FALSE(on.x.display().isEmpty()) << "Xvfb did not start";
  TrayHost tray(on.x.display());
  ASSERT_TRUE(tray.shown()) << "the tray host never showed";
  Home& home = on.home;
  Copy copy(home);
  ASSERT_TRUE(copy.waitLaunched(home));
  ASSERT_TRUE(TestEnv::waitFor([&] { return copy.logged(kHotKeyRegistered); })) << "the launch never finished";
  const std::optional<QRect> menu = TrayHost::openMenu(on.keys, "quillon");
  ASSERT_TRUE(menu) << "the tray menu never opened";
  // From the foot of the menu, live rows only: Quit, Settings, Open, Show in, Start recording.
  for (int row = 0; row < 5; ++row) on.keys.chord({XK_Up});
  on.keys.chord({XK_Return});
  EXPECT_TRUE(segmentWritten(home)) << copy.stderrLines().join('\n').toStdString();
  EXPECT_FALSE(on.keys.windowShown("Quillon")) << "opening the menu opened the window";
  EXPECT_EQ(copy.stop(SIGTERM), 0);
}

// The recordings folder removed with everything in it while the application
// records: within seconds the folder is back (private), a new segment grows
// in it, and the stretch is a gap row; the owner is told in the log's words.
TEST(ProcessRecording, ARecordingsFolderRemovedWhileRecordingIsMadeAgainWithAGapRow) {
  Home home;
  home.settings(R"({"alwaysOn": true, "mic": true})");
  Copy copy(home);
  ASSERT_TRUE(copy.waitLaunched(home));
  ASSERT_TRUE(segmentWritten(home)) << copy.stderrLines().join('\n').toStdString();
  const double removedAt = now();
  ASSERT_TRUE(QDir(home.recordings()).removeRecursively());
  ASSERT_TRUE(TestEnv::waitFor([&] { return copy.logged("Quillon: capture health: " + home.recordings() +
                                                         " was removed or replaced while recording; making it again "
                                                         "and starting a new segment"); },
                               20000))
      << copy.stderrLines().join('\n').toStdString();
  EXPECT_LT(now() - removedAt, 10) << "noticed too late";
  EXPECT_TRUE(segmentWritten(home)) << copy.stderrLines().join('\n').toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(home.recordings()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the folder made again is readable by others";
  const QString health = home.recordings() + "/Transcripts/capture-health.jsonl";
  ASSERT_TRUE(TestEnv::waitFor([&] { return TestEnv::readFile(health).contains("removed while recording"); }, 20000));
  const QByteArray rows = TestEnv::readFile(health);
  EXPECT_TRUE(rows.contains("\"gap\":true")) << rows.toStdString();
  EXPECT_EQ(rows.count("removed while recording"), 1) << rows.toStdString();
  EXPECT_EQ(copy.stop(SIGTERM), 0);
}

// The application and its encoder cut together (SIGKILL of the process
// group) in a session's first seconds, while the encoder has written
// nothing yet (held stopped here, as a loaded machine holds it for seconds):
// the next launch keeps all but the last moments.
TEST(ProcessRecording, ACutInASessionsFirstSecondsKeepsAllButTheLastMoments) {
  Home home;
  home.settings(R"({"alwaysOn": true, "mic": true})");
  double recorded = 0;
  {
    Copy copy(home, {}, kBinary, true);
    ASSERT_TRUE(copy.waitLaunched(home));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !copy.stderrLines().filter("recording started").isEmpty(); }, 60000));
    const double started = now();
    long long encoder = -1;
    ASSERT_TRUE(TestEnv::waitFor([&] { return (encoder = childNamed(copy.pid(), "ffmpeg")) > 0; }, 10000));
    ::kill(static_cast<pid_t>(encoder), SIGSTOP);
    TestEnv::waitFor([] { return false; }, 2000);
    ::kill(-copy.pid(), SIGKILL);
    recorded = now() - started;
    copy.ended();
    std::printf("%s\n", qPrintable(copy.stderrLines().filter("first audio reached the disk").join('\n')));
  }
  ASSERT_GT(segmentsIn(home.recordings()).size() + SessionHead::leftIn(home.recordings()).size(), 0)
      << "nothing of the session is on disk";
  Copy again(home);
  ASSERT_TRUE(again.waitLaunched(home));
  ASSERT_TRUE(TestEnv::waitFor([&] { return SessionHead::leftIn(home.recordings()).isEmpty(); }, 60000))
      << again.stderrLines().join('\n').toStdString();
  EXPECT_EQ(again.stop(SIGTERM), 0);
  // The second session's own segment comes after the cut one's.
  const QStringList files = segmentsIn(home.recordings());
  ASSERT_FALSE(files.isEmpty());
  const double kept = CaptureTestAudio::decode(home.recordings() + "/" + files.first()).size() / 48000.0;
  EXPECT_GE(kept, recorded - 1.0) << "recorded " << recorded << " s before the cut; segments: "
                                  << files.join(' ').toStdString() << "\n" << again.stderrLines().join('\n').toStdString();
}
