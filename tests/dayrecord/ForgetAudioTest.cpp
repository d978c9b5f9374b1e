/*
 * Tests the audio side of a forget. DayMemory::cutAudio silences a time span in the recording
 * files it finds, deletes a file the span covers, and leaves alone files it does not overlap or
 * cannot read. File names carry their start time, so a tone named 10:00 UTC lines up with the span
 * arithmetic on ten. A silencing that fails is written down as a pending cut, which a later forget
 * or retryPendingCuts runs again. A fake log sink captures the messages that the tests match.
 */
#include "DayRecordFixture.h"
#include "ToneFiles.h"
#include "platform/log/FakeLogSink.h"

#include <QDir>
#include <QFile>

namespace {
// A segment whose name puts its start at the fixture's ten.
constexpr const char* tenOClock = "2026-11-18_10-00-00+0000.aac";

// Compares modification times to the nanosecond, to show that silencing left the file date as it
// was.
bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
}  // namespace

class ForgetAudioTest : public DayRecordTest {
 protected:
  void SetUp() override {
    DayRecordTest::SetUp();
    AppLog::setSink(&log);
  }
  void TearDown() override {
    DayRecordTest::TearDown();
    AppLog::setSink(nullptr);
  }
  // Makes a tone of the given length under root plus folder and limits it to owner read and write,
  // so later checks can see that those bits survive silencing.
  QString tone(const QString& folder, const char* name = tenOClock, double seconds = 30) {
    const QString path = root + folder + QLatin1Char('/') + QString::fromLatin1(name);
    EXPECT_TRUE(ToneFiles::make(path, seconds)) << "ffmpeg could not make " << path.toStdString();
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
  }

  FakeLogSink log;
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
};

TEST_F(ForgetAudioTest, SilencesTheSpanInPlaceInEveryAudioFolder) {
  const QString title = root + QStringLiteral("/.organized/") + QString::fromLatin1(tenOClock) + QStringLiteral(".json");
  TestEnv::writeFile(title, QByteArrayLiteral("{\"title\":\"Standup\"}"));
  std::vector<std::pair<QString, timespec>> files;
  // The same 10:00 file in the root and in three nested folders, each kept with its modified time
  // from before the cut.
  for (const char* folder : {"", "/Saved", "/Split", "/Saved/Split"}) {
    const QString path = tone(QString::fromLatin1(folder));
    files.emplace_back(path, ToneFiles::modified(path));
  }

  // An empty result means no file failed. The span from 10 to 20 seconds into each file must now
  // be silent.
  EXPECT_TRUE(DayMemory::cutAudio(root, ten + 10, ten + 20).empty());

  // The .organized title file of the 10:00 recording is removed along with the cut.
  EXPECT_FALSE(QFileInfo::exists(title));
  for (const auto& [path, before] : files) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_TRUE(ToneFiles::silentOnly(ToneFiles::levels(path), 10, 20));
    EXPECT_TRUE(sameTime(ToneFiles::modified(path), before)) << "the file date moved";
    // 0x0077 masks the group and other permission bits.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, 0) << "the silenced file became readable by others";
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".forget.tmp")));
  }
}

TEST_F(ForgetAudioTest, ACoveredFileGoesTouchingSpansAndUnreadableFilesStay) {
  const QString covered = tone(QString());
  // A span from 0.4 s before the 30 s tone to 29.6 s into it counts as covering the file, which is
  // deleted rather than silenced.
  EXPECT_TRUE(DayMemory::cutAudio(root, ten - 0.4, ten + 29.6).empty());
  EXPECT_FALSE(QFileInfo::exists(covered));

  const QString later = tone(QString(), "2026-11-18_10-01-40+0000.aac");
  const double length = *DayMemory::probeDuration(later);
  const QByteArray laterBytes = TestEnv::readFile(later);
  const QString noise = root + QStringLiteral("/2026-11-18_10-05-00+0000.aac");
  TestEnv::writeFile(noise, QByteArray(4096, 'A'));

  // The first span starts at the later file's probed end, the second ends at its start (ten+100),
  // and the third lies over the noise file at ten+300, which is not audio. None may change any
  // bytes.
  for (const DayMemory::Span span : {DayMemory::Span{ten + 100 + length, ten + 140}, DayMemory::Span{ten + 90, ten + 100},
                                     DayMemory::Span{ten + 290, ten + 400}})
    EXPECT_TRUE(DayMemory::cutAudio(root, span.from, span.to).empty());
  EXPECT_EQ(TestEnv::readFile(later), laterBytes);
  EXPECT_EQ(TestEnv::readFile(noise), QByteArray(4096, 'A'));
}

TEST_F(ForgetAudioTest, TheSilencingTimeLimitGrowsWithTheFile) {
  tone(QString());
  const QString hour = root + QStringLiteral("/Saved/2026-11-18_09-50-00+0000.aac");
  ASSERT_TRUE(ToneFiles::make(hour, 1300, true));
  std::vector<double> limits;
  // The tool run returns -1 on every call, so both files fail and their limits are recorded: 120
  // for one file and about 130 for the other.
  const auto failed = DayMemory::cutAudio(root, ten + 10, ten + 20, [&](const QStringList&, double limit) {
    limits.push_back(limit);
    return -1;
  });
  EXPECT_EQ(failed.size(), 2u);
  ASSERT_EQ(limits.size(), 2u);
  EXPECT_EQ(limits[0], 120);
  EXPECT_NEAR(limits[1], 130, 0.1);  // a tenth of a 1300 s recording
}

// A silencing that fails never costs the recording: the file stays byte for
// byte, the cut is owed, and the next forget pays it.
TEST_F(ForgetAudioTest, AFailedSilencingKeepsTheFileAndIsRetriedByTheNextForget) {
  // Each case breaks silencing one way. obstruct blocks the path before the forget, and run
  // replaces ffmpegRun; an empty member leaves that part as it is.
  struct Case {
    const char* name;
    std::function<void(const QString&)> obstruct;
    DayMemory::ToolRun run;
  };
  const std::vector<Case> cases{
      {"a folder in the way of the temporary file",
       [](const QString& path) { QDir().mkpath(path + QStringLiteral(".forget.tmp")); }, {}},
      {"a run that does not start", {}, [](const QStringList&, double) { return -1; }},
      {"a run killed at its limit", {}, [](const QStringList& args, double) { return DayMemory::ffmpeg(args, 0.05); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own root and DayMemory, so one case's pending cuts cannot carry into the
    // next.
    const QString caseRoot = TestEnv::freshDir(QStringLiteral("case"));
    DayMemory m(clock);
    m.setSupportDir(support);
    m.setRoot(caseRoot);
    const QString path = caseRoot + QStringLiteral("/Saved/") + QString::fromLatin1(tenOClock);
    ASSERT_TRUE(ToneFiles::make(path, 30));
    const QByteArray before = TestEnv::readFile(path);
    if (c.obstruct) c.obstruct(path);
    m.ffmpegRun = c.run;

    m.forget(ten + 10, ten + 20);
    m.flushIO();
    EXPECT_EQ(TestEnv::readFile(path), before);
    // The owed cut is recorded with the path relative to the root and the span ten+10 to ten+20.
    EXPECT_EQ(DayMemory::pendingCuts(caseRoot),
              (std::vector<DayMemory::PendingCut>{{QStringLiteral("Saved/") + QString::fromLatin1(tenOClock), ten + 10,
                                                   ten + 20}}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("Quillon Forget: could not silence ") +
                                     QString::fromLatin1(tenOClock) + QStringLiteral("; will try again")));
    EXPECT_FALSE(QFileInfo(path + QStringLiteral(".forget.tmp")).isFile()) << "a half-written copy was left";

    // Clearing the obstruction and the tool override lets the retry run normally.
    QDir(path + QStringLiteral(".forget.tmp")).removeRecursively();
    m.ffmpegRun = {};
    m.forget(ten + 600, ten + 610);  // touches no audio: only the owed cut is done
    m.flushIO();
    EXPECT_TRUE(ToneFiles::silentOnly(ToneFiles::levels(path), 10, 20));
    EXPECT_TRUE(DayMemory::pendingCuts(caseRoot).empty());
    // Once nothing is owed, forget-pending.jsonl is removed rather than left empty.
    EXPECT_FALSE(QFileInfo::exists(caseRoot + QStringLiteral("/Transcripts/forget-pending.jsonl")));
  }
}

TEST_F(ForgetAudioTest, OwedCutsOfFilesThatAreGoneAreDropped) {
  const QString path = tone(QStringLiteral("/Split"));
  // One row for the Split tone that exists, and one for an 11:00 file that does not.
  DayMemory::addPendingCuts(root, {{QStringLiteral("Split/") + QString::fromLatin1(tenOClock), ten + 10, ten + 20},
                                   {QStringLiteral("Split/2026-11-18_11-00-00+0000.aac"), ten + 3600, ten + 3610}});
  // A tool that returns 1 makes the existing file's cut fail, so its row is kept.
  DayMemory::retryPendingCuts(root, [](const QStringList&, double) { return 1; });
  EXPECT_EQ(DayMemory::pendingCuts(root).size(), 1u);  // the missing file's row went, the failing one stays
  QFile::remove(path);
  DayMemory::retryPendingCuts(root);
  EXPECT_TRUE(DayMemory::pendingCuts(root).empty());
}

// The recorder may start again while the cut runs: a file of the recorder's
// folders that was not there at the forget is that new recording.
TEST_F(ForgetAudioTest, FilesOfARecordingStartedAfterTheForgetAreLeftAlone) {
  // Files missing from this snapshot are treated as a new recording and spared. recordingFiles
  // later lists only the root tone, so the Saved clip is not judged by it and is deleted as
  // covered.
  const QSet<QString> settled = DayMemory::recordingFiles(root);  // nothing yet
  const QString fresh = tone(QString());
  const QString clip = tone(QStringLiteral("/Saved"));
  EXPECT_TRUE(DayMemory::cutAudio(root, ten - 1, ten + 31, {}, &settled).empty());
  EXPECT_TRUE(QFileInfo::exists(fresh));
  EXPECT_FALSE(QFileInfo::exists(clip));
  const QSet<QString> now = DayMemory::recordingFiles(root);
  EXPECT_EQ(now, QSet<QString>{fresh});
}

// A session's raw head (its first seconds, before the encoder had them)
// would become a segment later: a forget takes the heads that began before
// its end, and leaves one a later session began.
TEST_F(ForgetAudioTest, AForgetTakesTheSessionHeadsThatBeganBeforeItsEnd) {
  // A head's name carries its first moment in whole milliseconds, followed by a fixed 4242.
  const auto head = [&](double first) {
    return root + QStringLiteral("/.quillon-head-%1-4242.pcm").arg(static_cast<qint64>(first * 1000));
  };
  TestEnv::writeFile(head(ten + 5), "raw audio of the forgotten minutes");
  TestEnv::writeFile(head(ten + 400), "a later session's");
  // The forget ends at ten+300, so the head from ten+5 is removed and the head from ten+400 stays.
  clock.setNow(ten + 300);
  memory->forget(ten, ten + 300);
  memory->flushIO();
  EXPECT_FALSE(QFileInfo::exists(head(ten + 5)));
  EXPECT_TRUE(QFileInfo::exists(head(ten + 400)));
}
