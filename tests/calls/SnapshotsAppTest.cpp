// Slide snapshots in the running application: the real `quillon` in Always
// On (a private X server, sound server and session bus) beside the stand-in
// meeting window, reading its slides with tesseract.
#include "MeetingWindowHost.h"
#include "app/QuillonProcess.h"
#include "core/JsonLines.h"
#include "support/Utf8.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

using namespace QuillonProcess;

namespace {
struct SnapHome : Home {
  explicit SnapHome(bool share) {
    display = qEnvironmentVariable("DISPLAY");
    // No first-run window over the meeting window; off as the console turns it off, for a day.
    const QString common = s(R"("alwaysOn": true, "mic": true, "didFirstLaunch": true, "showWindowOnLaunch": false)");
    settings((share ? s("{%1}").arg(common)
                    : s(R"({%1, "shareSnapshots": false, "shareSnapshotsOffUntil": %2})").arg(common).arg(now() + 86400, 0, 'f', 0))
                 .toUtf8());
  }
  QString snapshots() const { return recordings() + s("/Snapshots"); }
  QString today() const { return snapshots() + QLatin1Char('/') + QDate::currentDate().toString(s("yyyy-MM-dd")); }
  QStringList files(const char* pattern) const { return QDir(today()).entryList({s(pattern)}, QDir::Files); }
};

bool recordingStarted(const Home& home) {
  return TestEnv::waitFor([&] { return !QDir(home.recordings()).entryList({s("*.aac")}, QDir::Files).isEmpty(); });
}
}  // namespace

TEST(SnapshotsApp, ASlideIsFiledIndexedAndThumbnailedAndAGalleryOfNamesIsNot) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs under tests/support/with-xvfb.sh";
  MeetingWindowHost zoom(s("--slides"));
  ASSERT_TRUE(zoom.ready());
  SnapHome home(true);
  Copy app(home);
  ASSERT_TRUE(app.waitLaunched(home));
  ASSERT_TRUE(recordingStarted(home));
  const QString index = home.today() + s("/snapshots.jsonl");
  ASSERT_TRUE(TestEnv::waitFor([&] { return JsonLines::read(index).size() == 1; }, 120000))
      << app.stderrLines().join('\n').toStdString();
  const QStringList pngs = home.files("*.png");
  ASSERT_EQ(pngs.size(), 1);
  EXPECT_TRUE(pngs[0].startsWith(s("01-")));
  EXPECT_EQ(home.files("*-thumb.jpg"), QStringList{QFileInfo(pngs[0]).completeBaseName() + s("-thumb.jpg")});
  const QJsonObject line = JsonLines::read(index)[0];
  EXPECT_EQ(line.value("app").toString(), s("Zoom"));
  EXPECT_EQ(line.value("file").toString(), pngs[0]);
  for (const char* word : {"Pipeline", "review", "quarter"})
    EXPECT_TRUE(line.value("text").toString().contains(s(word))) << line.value("text").toString().toStdString();

  ASSERT_TRUE(zoom.send("gallery"));
  const QString skipped = s("Quillon snapshot skipped: a gallery of names, not a slide");
  EXPECT_TRUE(TestEnv::waitFor([&] { return app.logged(skipped); }, 120000)) << app.stderrLines().join('\n').toStdString();
  EXPECT_EQ(JsonLines::read(index).size(), 1u);
  EXPECT_EQ(home.files("*.png"), pngs);
  EXPECT_EQ(app.stop(SIGTERM), 0);
}

TEST(SnapshotsApp, WithTheSettingOffNothingIsTaken) {
  MeetingWindowHost zoom(s("--slides"));
  ASSERT_TRUE(zoom.ready());
  SnapHome home(false);
  Copy app(home);
  ASSERT_TRUE(app.waitLaunched(home));
  ASSERT_TRUE(recordingStarted(home));
  // The slide is filed within seconds when the setting is on.
  EXPECT_FALSE(TestEnv::waitFor([&] { return QFileInfo::exists(home.snapshots()); }, 20000));
  EXPECT_EQ(app.stop(SIGTERM), 0);
}
