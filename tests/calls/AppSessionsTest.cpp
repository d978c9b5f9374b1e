#include "calls/AppSessions.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
using Proc = AudioScene::Proc;
const Proc kZoomIn{QStringLiteral("us.zoom.xos"), true, false};

std::vector<AppSession> openOnDisk(const QString& root) {
  std::vector<AppSession> out;
  for (const QJsonValue& v : QJsonDocument::fromJson(TestEnv::readFile(AppSessions::openPath(root))).array()) {
    const QJsonObject o = v.toObject();
    out.push_back({o.value("bundle").toString(), o.value("from").toDouble(), o.value("to").toDouble()});
  }
  return out;
}
}  // namespace

TEST(AppSessions, WhichProcessesCount) {
  struct Case {
    Proc proc;
    bool counts;
  };
  const Case cases[] = {
      {{"us.zoom.xos", false, true}, true},                    // a meeting app that only plays
      {{"com.google.Chrome", true, false}, true},              // any other app on the microphone
      {{"com.google.Chrome", false, true}, false},             // a browser playing is no call
      {{"com.electron.vadiz-flow", true, false}, false},       // dictation
      {{"io.quillon.Quillon", true, false}, false},            // a background listener: this app
      {{"com.apple.Virtualization", true, false}, false},      // a virtual machine's input
      {{"com.obsproject", true, false}, false},                // another recorder
      {{"", true, false}, false},                              // no bundle identifier
  };
  for (const Case& c : cases) EXPECT_EQ(AppSessions::counts(c.proc), c.counts) << c.proc.bundle.toStdString();
}

TEST(AppSessions, AGapOf45SecondsKeepsTheSessionAndLongerClosesItAtItsLastReading) {
  const QString root = TestEnv::freshDir();
  AppSessions s;
  s.root = root;
  s.beat({kZoomIn}, 1000);
  s.beat({}, 1030);
  s.beat({kZoomIn}, 1045);  // 45 s after the last counting reading: the same session
  ASSERT_EQ(s.open.size(), 1u);
  EXPECT_EQ(s.open.begin()->second, (AppSession{"us.zoom.xos", 1000, 1045}));
  s.beat({}, 1091);  // 46 s: closed, ending at 1045
  EXPECT_TRUE(s.open.empty());
  EXPECT_EQ(TestEnv::readFile(AppSessions::closedPath(root)), "{\"bundle\":\"us.zoom.xos\",\"from\":1000,\"to\":1045}\n");
  EXPECT_TRUE(openOnDisk(root).empty()) << "a close rewrites the open file at once";
  s.beat({kZoomIn}, 1092);
  EXPECT_EQ(s.open.begin()->second.from, 1092) << "the next reading opens a new session";
}

TEST(AppSessions, OpenSessionsAreSavedAtTheFirstBeatAndThenEvery30Seconds) {
  const QString root = TestEnv::freshDir();
  AppSessions s;
  s.root = root;
  s.beat({kZoomIn}, 1000);
  EXPECT_EQ(openOnDisk(root), (std::vector<AppSession>{{"us.zoom.xos", 1000, 1000}}));
  s.beat({kZoomIn}, 1029);
  EXPECT_EQ(openOnDisk(root).front().to, 1000);
  s.beat({kZoomIn}, 1030);
  EXPECT_EQ(openOnDisk(root).front().to, 1030);
  EXPECT_EQ(QFileInfo(AppSessions::openPath(root)).permissions() & 0x0077, 0) << "private to the owner";

  // Once the file says nothing is open, it is not written again until something is.
  s.beat({}, 1100);
  EXPECT_TRUE(openOnDisk(root).empty());
  ASSERT_TRUE(QFile::remove(AppSessions::openPath(root)));
  for (double t = 1130; t <= 1250; t += 30) s.beat({}, t);
  EXPECT_FALSE(QFileInfo::exists(AppSessions::openPath(root)));
  s.beat({kZoomIn}, 1280);
  EXPECT_EQ(openOnDisk(root), (std::vector<AppSession>{{"us.zoom.xos", 1280, 1280}}));
}

TEST(AppSessions, ARelaunchCarriesASessionSavedWithin120Seconds) {
  struct Case {
    double after;
    bool carried;
  };
  for (const Case c : {Case{119, true}, Case{121, false}}) {
    const QString root = TestEnv::freshDir();
    {
      AppSessions before;
      before.root = root;
      before.beat({kZoomIn}, 1000);
      before.beat({kZoomIn}, 1100);  // saved: the first beat and 30 s later
    }
    AppSessions after;  // the relaunched application
    after.root = root;
    after.beat({kZoomIn}, 1100 + c.after);
    ASSERT_EQ(after.open.size(), 1u);
    if (c.carried) {
      EXPECT_EQ(after.open.begin()->second.from, 1000) << c.after;
      EXPECT_TRUE(TestEnv::readFile(AppSessions::closedPath(root)).isEmpty());
    } else {
      EXPECT_EQ(after.open.begin()->second.from, 1100 + c.after);
      EXPECT_EQ(TestEnv::readFile(AppSessions::closedPath(root)),
                "{\"bundle\":\"us.zoom.xos\",\"from\":1000,\"to\":1100}\n")
          << "closed at its saved last sighting";
    }
  }
}

TEST(AppSessions, HistoryOlderThanNineDaysAndGarbageAreDroppedOthersKeptByteForByte) {
  const QString root = TestEnv::freshDir();
  const double now = 2'000'000;
  const QByteArray kept = "{\"to\": 1999000.5, \"bundle\": \"com.skype\", \"from\": 1998000, \"extra\": 1}";
  const QByteArray old = "{\"bundle\":\"com.skype\",\"from\":1000,\"to\":" + QByteArray::number(now - 10 * 86400) + "}";
  TestEnv::writeFile(AppSessions::closedPath(root), old + "\nnot json\n\n{\"bundle\": 3}\n" + kept + "\n");
  AppSessions::append({{"us.zoom.xos", now - 50, now - 40}}, root, now);
  EXPECT_EQ(TestEnv::readFile(AppSessions::closedPath(root)),
            kept + "\n{\"bundle\":\"us.zoom.xos\",\"from\":1999950,\"to\":1999960}\n");
}

TEST(AppSessions, SessionsTouchingASpanAndOpenOnesSeenWithin120Seconds) {
  const QString root = TestEnv::freshDir();
  AppSessions::append({{"a", 100, 200}, {"b", 300, 400}, {"c", 50, 99}}, root, 1000);
  AppSessions::saveOpen({{"d", {"d", 350, 880}}, {"e", {"e", 350, 879}}, {"f", {"f", 501, 990}}}, root);
  const AppSessions::Found f = AppSessions::sessions(root, 200, 500, 1000);
  ASSERT_EQ(f.closed.size(), 2u);
  EXPECT_EQ(f.closed[0].bundle, "a") << "a session ending at the span's start touches it";
  EXPECT_EQ(f.closed[1].bundle, "b");
  ASSERT_EQ(f.open.size(), 1u);
  EXPECT_EQ(f.open[0].bundle, "d") << "121 s unseen is left out, and so is one starting after the span";
}

TEST(AppSessions, AnEmptyRootTouchesNoFile) {
  const QString cwd = TestEnv::freshDir();
  const QString before = QDir::currentPath();
  QDir::setCurrent(cwd);
  AppSessions s;
  s.beat({kZoomIn}, 1000);
  s.beat({}, 2000);
  QDir::setCurrent(before);
  EXPECT_TRUE(s.open.empty());
  EXPECT_TRUE(QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/Meetings/app-sessions-open.json")));
}
