// The built quillon-sounds on audio made in the test, as WAV and as ADTS
// AAC: what a person running the tool on a recording would see.
#include "SoundsFixtures.h"

#include "support/TestEnv.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace SoundsFixtures;

namespace {
// Digital silence from the lavfi null source, at 48 kHz stereo like the other sources.
const QString silence = QStringLiteral("anullsrc=r=48000:cl=stereo");
// C major and A minor in turn, a kick every half second and a hiss off the beat.
const QString chordsWithBeat = QStringLiteral(
    "aevalsrc='0.15*(sin(2*PI*261.63*t)+sin(2*PI*329.63*t)+sin(2*PI*392*t))*lt(mod(t,4),2)"
    "+0.15*(sin(2*PI*220*t)+sin(2*PI*261.63*t)+sin(2*PI*329.63*t))*gte(mod(t,4),2)"
    "+0.5*exp(-25*mod(t,0.5))*sin(2*PI*60*t)+0.1*exp(-60*mod(t+0.25,0.5))*(random(0)-0.5)':s=48000");
// 450 Hz with a 6 Hz vibrato and two overtones, in 1 s bursts with 0.6 s breaths.
const QString cry = QStringLiteral(
    "aevalsrc='0.3*lt(mod(t,1.6),1)*gt(t,0.3)*(sin(2*PI*450*t+3*sin(2*PI*6*t))"
    "+0.5*sin(4*PI*450*t+6*sin(2*PI*6*t))+0.3*sin(6*PI*450*t+9*sin(2*PI*6*t)))':s=48000");
// One unbroken 440 Hz sine with no bursts or breaths, the decoy set against the cry.
const QString steadyTone = QStringLiteral("sine=f=440:r=48000");
// Long enough that the spoken file spans at least the eight windows the speech test asserts.
const QString sentence = QStringLiteral(
    "The quick brown fox jumps over the lazy dog, and then it runs away into the forest to find something to eat.");

// The exact count line the tool writes to standard error after each file, e.g. "file 0: 3
// windows\n".
QString windowsLine(int n) { return QStringLiteral("file 0: %1 windows\n").arg(n); }

// The window count from the last standard-error line, -1 when there is none.
int windows(const QByteArray& err) {
  // The pattern is anchored at the end, so only the final count line matches and earlier error
  // lines are passed over.
  static const QRegularExpression last(QStringLiteral("file 0: (\\d+) windows\\n$"));
  const QRegularExpressionMatch m = last.match(QString::fromUtf8(err));
  // A missing line gives -1, which no real window count equals, so the comparisons that use it
  // fail.
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Each test runs once per Format. Because gtest builds a new fixture object for every test, each
// test gets its own fresh directory.
class SoundsOnAudio : public ::testing::TestWithParam<Format> {
 protected:
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
  // void. The failure is recorded and the empty path is still returned.
  QString make(const QString& name, const QString& source, double seconds) {
    const QString path = synthesize(dir_, name, source, seconds, GetParam());
    EXPECT_FALSE(path.isEmpty()) << "ffmpeg could not make " << name.toStdString();
    return path;
  }
  const QString dir_ = TestEnv::freshDir(QStringLiteral("sounds"));
};

// Gives the instantiated test names the suffixes "wav" and "aac" in place of parameter indexes.
std::string formatName(const ::testing::TestParamInfo<Format>& info) { return info.param == Format::Wav ? "wav" : "aac"; }
}  // namespace

// With a one-second window starting every half second, 4 s gives starts 0 to 3.0, which is seven
// windows. That is where the lower bound of 7 comes from.
TEST_P(SoundsOnAudio, DigitalSilenceIsSilenceInEveryWindowAndTriggersNothing) {
  const QString file = make(QStringLiteral("silence"), silence, 4);
  // Floor 0 prints every window, so every silence score can be checked.
  const ToolRun all = sounds({QStringLiteral("--floor"), QStringLiteral("0"), file});
  ASSERT_TRUE(all.ran);
  const QList<QJsonObject> found = lines(all.out);
  ASSERT_GE(found.size(), 7);
  EXPECT_EQ(windows(all.err), found.size());
  // The window's start time is streamed on failure to show which window fell short.
  for (const QJsonObject& line : found) EXPECT_GE(score(line, "silence"), 0.9) << line.value("t").toDouble();

  // At the default floor, silence alone triggers nothing. Standard output stays empty and standard
  // error holds only the same window count.
  const ToolRun triggered = sounds({file});
  EXPECT_EQ(triggered.out, "");
  EXPECT_EQ(triggered.err, windowsLine(found.size()).toUtf8());
  EXPECT_EQ(triggered.status, 0);
}

TEST_P(SoundsOnAudio, SpokenSentenceIsSpeechAndTriggersNothing) {
  const QString file = speak(dir_, QStringLiteral("sentence"), sentence, GetParam());
  ASSERT_FALSE(file.isEmpty());
  const QList<QJsonObject> found = lines(sounds({QStringLiteral("--floor"), QStringLiteral("0"), file}).out);
  ASSERT_GE(found.size(), 8);
  // Counts the windows where speech beats music and both crying labels.
  qsizetype speechFirst = 0;
  for (const QJsonObject& line : found) {
    const double speech = score(line, "speech");
    if (speech > score(line, "music") && speech > score(line, "baby_crying") && speech > score(line, "crying_sobbing"))
      ++speechFirst;
  }
  // A strict majority: with 15 windows, 15 / 2 is 7, so at least 8 are needed.
  EXPECT_GT(speechFirst, found.size() / 2) << speechFirst << " of " << found.size();
  // Speech is not a trigger, so the default run prints nothing.
  EXPECT_EQ(sounds({file}).out, "");
}

// Eight seconds gives starts 0 to 7.0, 15 windows. The bound of 14 leaves room for one fewer.
TEST_P(SoundsOnAudio, ChordsWithABeatAreMusicMoreThanSpeech) {
  const QString file = make(QStringLiteral("chords"), chordsWithBeat, 8);
  const QList<QJsonObject> found = lines(sounds({QStringLiteral("--floor"), QStringLiteral("0"), file}).out);
  ASSERT_GE(found.size(), 14);
  qsizetype musicFirst = 0;
  for (const QJsonObject& line : found)
    if (score(line, "music") > score(line, "speech")) ++musicFirst;
  EXPECT_GT(musicFirst, found.size() / 2) << musicFirst << " of " << found.size();
}

// Only triggered windows print at the default floor. If none prints, best stays 0 and the
// expectation fails.
TEST_P(SoundsOnAudio, SyntheticCryTriggersBabyCrying) {
  const QString file = make(QStringLiteral("cry"), cry, 8);
  const ToolRun run = sounds({file});
  double best = 0;
  for (const QJsonObject& line : lines(run.out)) best = std::max(best, score(line, "baby_crying"));
  EXPECT_GE(best, 0.3) << run.out.toStdString();
}

// Nothing prints, but the count line still shows the whole 8 s was read: at least 15 windows.
TEST_P(SoundsOnAudio, DecoySteadyToneWithNoBurstsPrintsNothing) {
  const QString file = make(QStringLiteral("tone"), steadyTone, 8);
  const ToolRun run = sounds({file});
  EXPECT_EQ(run.out, "");
  EXPECT_GE(windows(run.err), 15);
}

// Byte equality across two runs on the same file catches any nondeterminism in scoring or in
// formatting.
TEST_P(SoundsOnAudio, TwoRunsGiveTheSameBytesInTheLineForm) {
  const QString file = make(QStringLiteral("cry"), cry, 8);
  const ToolRun first = sounds({file});
  const ToolRun second = sounds({file});
  ASSERT_FALSE(first.out.isEmpty());
  EXPECT_EQ(first.out, second.out);
  EXPECT_EQ(first.err, second.err);
  // Compact, keys sorted at every level, numbers in their shortest form.
  static const QRegularExpression form(QStringLiteral(
      "^\\{\"f\":0,\"s\":\\{(\"[a-z_]+\":(0|1|0\\.\\d{0,2}[1-9]),?)*\\},\"t\":\\d+(\\.[05])?\\}$"));
  // The regex checks shape. It allows score values 0, 1 or up to three decimals with no trailing
  // zero, and times in whole or half seconds.
  for (const QByteArray& line : first.out.split('\n')) {
    if (line.isEmpty()) continue;
    EXPECT_TRUE(form.match(QString::fromUtf8(line)).hasMatch()) << line.toStdString();
    const QStringList labels = QJsonDocument::fromJson(line).object().value("s").toObject().keys();
    // Each key has exactly one colon. For example, {"f":0,"s":{"baby_crying":0.41},"t":1.5} has
    // four colons and one label, so an extra key or a colon inside a value fails.
    EXPECT_EQ(line.count(':'), 3 + labels.size());  // nothing but f, s, t and the labels
  }
  // The count line is rebuilt from its own number, so standard error must end with a well-formed
  // one.
  EXPECT_TRUE(first.err.endsWith(windowsLine(windows(first.err)).toUtf8()));
  EXPECT_EQ(first.status, 0);
}

// Every TEST_P above runs on both the WAV and the ADTS AAC output of the same source.
INSTANTIATE_TEST_SUITE_P(Formats, SoundsOnAudio, ::testing::Values(Format::Wav, Format::Aac), formatName);

TEST(SoundsBinary, WindowsStartEveryHalfSecondAndCoverTheAudio) {
  const QString dir = TestEnv::freshDir(QStringLiteral("lengths"));
  struct Case {
    double seconds;
    int windows;
  };
  // These counts fit one-second windows started every half second. 3.0 s gives starts 0 to 2.0,
  // five windows. 3.3 s needs a sixth at 2.5 to cover the rest. 0.4 s still gets one, and 0 s gets
  // none.
  for (const Case& c : {Case{0, 0}, Case{0.4, 1}, Case{1.0, 1}, Case{3.0, 5}, Case{3.3, 6}}) {
    SCOPED_TRACE(c.seconds);
    // The seconds go into the file name so each case writes its own file.
    const QString file = synthesize(dir, QStringLiteral("s%1").arg(c.seconds), silence, c.seconds, Format::Wav);
    ASSERT_FALSE(file.isEmpty());
    const ToolRun run = sounds({QStringLiteral("--floor"), QStringLiteral("0"), file});
    EXPECT_EQ(run.err, windowsLine(c.windows).toUtf8());
    const QList<QJsonObject> found = lines(run.out);
    ASSERT_EQ(found.size(), c.windows);
    // Comparing exactly is sound because 0.5 * i is an exact binary value.
    for (qsizetype i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].value("t").toDouble(), 0.5 * static_cast<double>(i));
  }
}

TEST(SoundsBinary, LabelsAreTheOnesItScores) {
  // --labels first ignores the rest of the arguments, so the named file need not exist. The labels
  // come out sorted, one per line.
  const ToolRun run = sounds({QStringLiteral("--labels"), QStringLiteral("whatever.wav")});
  EXPECT_EQ(run.out, "baby_crying\ncrying_sobbing\nmusic\nsilence\nspeech\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// All four arguments fail, so the status is 1. Only the cut file gets a count line, because it was
// opened and partly decoded.
TEST(SoundsBinary, FilesThatCannotBeReadOrStopPartWayFail) {
  const QString dir = TestEnv::freshDir(QStringLiteral("failures"));
  // A name with a colon is a file, not an ffmpeg protocol.
  const QString good = synthesize(dir, QStringLiteral("rec:1"), silence, 2, Format::Wav);
  const QString cut = synthesize(dir, QStringLiteral("cut"), silence, 2, Format::Wav);
  ASSERT_FALSE(good.isEmpty());
  ASSERT_FALSE(cut.isEmpty());
  // Cut at about 0.8 s, inside a sample: the last packet cannot be decoded.
  QFile(cut).resize(QFile(cut).size() * 2 / 5 | 1);
  TestEnv::writeFile(QDir(dir).filePath(QStringLiteral("notes.txt")), "not audio at all\n");

  // The working directory is the test directory, so the relative names resolve there. "." is a
  // directory, not audio.
  const ToolRun bad = sounds({QStringLiteral("gone.wav"), QStringLiteral("notes.txt"), QStringLiteral("."),
                              QStringLiteral("cut.wav")},
                             dir);
  const QStringList err = QString::fromUtf8(bad.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(err.size(), 5) << bad.err.toStdString();
  EXPECT_TRUE(err[0].startsWith(QStringLiteral("file 0: ")) && err[0].contains(QStringLiteral("No such file")));
  EXPECT_TRUE(err[1].startsWith(QStringLiteral("file 1: ")));
  EXPECT_TRUE(err[2].startsWith(QStringLiteral("file 2: ")));
  // The stop point may read 0.7 or 0.8 s depending on where decoding gave up.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^file 3: decoding stopped after 0\\.[78] s: ")).match(err[3]).hasMatch())
      << err[3].toStdString();
  // About 0.8 s of decoded audio still yields one window, as 0.4 s does in the length test.
  EXPECT_EQ(err[4], QStringLiteral("file 3: 1 windows"));
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.status, 1);

  // One file analysed to the end is enough for status 0, even though the others fail. The 2 s file
  // gives 3 windows (0, 0.5, 1.0).
  const ToolRun mixed = sounds({QStringLiteral("gone.wav"), QStringLiteral("cut.wav"), QStringLiteral("rec:1.wav")}, dir);
  EXPECT_TRUE(mixed.err.endsWith("file 2: 3 windows\n")) << mixed.err.toStdString();
  EXPECT_EQ(mixed.status, 0);
}

// A list that names other files (an ffconcat list, an HLS playlist) is no
// audio file: the tool reads only what it was given, says so and exits 2;
// the other files are still analysed.
TEST(SoundsBinary, ListsOfOtherFilesAreRefusedAndWhatTheyNameIsNeverRead) {
  const QString outside = TestEnv::freshDir(QStringLiteral("outside"));
  // A tone in a separate directory. Reading it through a list would change what the tool reports.
  const QString target = synthesize(outside, QStringLiteral("private"), steadyTone, 2, Format::Wav);
  ASSERT_FALSE(target.isEmpty());
  const QString dir = TestEnv::freshDir(QStringLiteral("lists"));
  ASSERT_FALSE(synthesize(dir, QStringLiteral("plain"), silence, 2, Format::Wav).isEmpty());
  // An ffconcat list naming the target by absolute path.
  TestEnv::writeFile(dir + QStringLiteral("/list.ffconcat"), "ffconcat version 1.0\nfile '" + target.toUtf8() + "'\n");
  TestEnv::writeFile(dir + QStringLiteral("/list.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nfile://" +
                                                             target.toUtf8() + "\n#EXT-X-ENDLIST\n");
  for (const char* list : {"list.ffconcat", "list.m3u8"}) {
    SCOPED_TRACE(list);
    const QString name = QString::fromLatin1(list);
    const ToolRun run = sounds({name, QStringLiteral("plain.wav")}, dir);
    const QStringList err = QString::fromUtf8(run.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(err.size(), 2) << run.err.toStdString();
    EXPECT_TRUE(err[0].startsWith(QStringLiteral("file 0: not an audio file: ") + name)) << err[0].toStdString();
    // The refused list does not stop the next argument from being analysed.
    EXPECT_EQ(err[1], QStringLiteral("file 1: 3 windows"));
    // A refused list gives status 2 even though another file was analysed, unlike the status 0 in
    // the mixed-failure case.
    EXPECT_EQ(run.status, 2);
  }
}
