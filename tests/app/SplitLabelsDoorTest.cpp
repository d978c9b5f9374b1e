// The split-labels door through the real executable, on a recordings folder
// made here: a two-channel file encoded by ffmpeg and a day file.
#include "capture/SplitAudio.h"
#include "core/ChildProcess.h"
#include "dayrecord/DayMemory.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// The built executable, run as a child process.
const QString kBinary = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");
// Epoch seconds; each day-file line is placed as an offset from this.
constexpr double T = 1'790'000'000;  // the two-channel file's first second

struct Outcome {
  int code = -1;
  QStringList out;
};

// Runs the executable with --split-labels put first, in an environment of its own: HOME and the
// config folder under the given home, UTC time, offscreen, and no display or session bus; it waits
// up to 120 s and returns the exit code with the non-empty stdout lines.
Outcome quillon(const QStringList& args, const QString& home) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert("HOME", home);
  e.insert("XDG_CONFIG_HOME", home + "/.config");
  e.insert("TZ", "UTC");
  e.insert("QT_QPA_PLATFORM", "offscreen");
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) e.remove(v);
  QProcess p;
  p.setProcessEnvironment(e);
  p.start(kBinary, QStringList{"--split-labels"} + args);
  EXPECT_TRUE(p.waitForFinished(120000));
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)};
}

// 40 s of a call with headphones: the other side on channel 2 from 25 to
// 30 s, the owner on channel 1 from 32 to 36 s.
bool twoChannelFile(const QString& path) {
  const int rate = 48000;
  const auto owner = SplitAudio::speechy(40, rate, 0.5f, 1, 3.1), other = SplitAudio::speechy(40, rate, 0.5f, 2);
  // Interleaved stereo floats: 40 s times 48000 frames times 2 channels, zero-filled.
  QByteArray raw(static_cast<qsizetype>(40 * rate * 2 * sizeof(float)), '\0');
  auto* f = reinterpret_cast<float*>(raw.data());
  for (int i = 0; i < 40 * rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    // Even indexes are channel 1, the owner, and odd indexes are channel 2; each channel is silent
    // outside its own window, so the owner's first sample is at frame 32 × 48000 = 1,536,000.
    f[2 * i] = t >= 32 && t < 36 ? owner[i] : 0.0f;
    f[2 * i + 1] = t >= 25 && t < 30 ? other[i] : 0.0f;
  }
  QDir().mkpath(QFileInfo(path).path());
  // ffmpeg reads raw 48 kHz two-channel f32le from stdin and writes AAC in ADTS to the path.
  ChildRequest r{"ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "f32le", "-ar", "48000", "-ac", "2", "-i",
                            "pipe:0", "-c:a", "aac", "-b:a", "96k", "-f", "adts", path}};
  r.input = raw;
  r.timeLimit = 60;
  return ChildProcess::run(r).ok();
}

// n copies of "word" joined by spaces.
QString words(int n) {
  QStringList w;
  for (int i = 0; i < n; ++i) w << "word";
  return w.join(' ');
}
}  // namespace

TEST(SplitLabelsDoor, RefusesABackwardStretchAndMeasuresNothingWithoutTwoChannelAudio) {
  const QString home = TestEnv::freshDir("home");
  const QString empty = TestEnv::freshDir("empty");
  // --to earlier than --from gives exit 2 with the usage line, and so does a missing --to.
  const Outcome backward = quillon({"--to", "100", "--from", "200", "--root", empty}, home);
  EXPECT_EQ(backward.code, 2);
  EXPECT_EQ(backward.out, QStringList{"usage: Quillon --split-labels --from <epoch> --to <epoch> [--root <recordings "
                                      "folder>]"});
  EXPECT_EQ(quillon({"--from", "100", "--root", empty}, home).code, 2);

  // A folder with no two-channel audio gives exit 3 and one NOT MEASURED line.
  const Outcome none = quillon({"--from", "100", "--to", "200", "--root", empty}, home);
  EXPECT_EQ(none.code, 3);
  EXPECT_EQ(none.out, QStringList{"NOT MEASURED: no two-channel audio covers that stretch in " + empty +
                                  "/Split (recorded before 1.15.20, no call audio, or past the window)"});
}

TEST(SplitLabelsDoor, ReadsEachLineAgainstTheAudioUnderIt) {
  // UTC here, to match the child's TZ, so segment names, day names and clock text agree.
  TestEnv::ScopedZone utc("UTC");
  const QString home = TestEnv::freshDir("home");
  const QString root = TestEnv::freshDir("root");
  // The file is named after T's segment inside the split folder, so its audio runs from T to T+40.
  ASSERT_TRUE(twoChannelFile(SplitAudio::dir(root) + "/" + DayMemory::segmentName(T) + ".aac"));
  QDir().mkpath(root + "/Transcripts");
  // T+10 lies before the stretch that is asked for, which starts at T+20, and T+55 lies after the
  // audio ends at T+40.
  DayMemory::writeJSONL(std::vector<DayLine>{{T + 10, words(3), "You", {}},  // before the stretch
                                             {T + 30, words(12), "Other side", {}},
                                             {T + 36, words(10), "You", {}},
                                             {T + 36.5, words(4), "Rosa", {}},
                                             {T + 55, words(2), {}, {}}},  // past the audio
                        root + "/Transcripts/" + DayMemory::dayName(T) + ".jsonl");

  const Outcome run = quillon({"--from", QString::number(T + 20, 'f', 0), "--to", QString::number(T + 60, 'f', 0),
                               "--root", root},
                              home);
  EXPECT_EQ(run.code, 0);
  // The note, the coverage, three line readings, the count of lines not read, and the summary.
  ASSERT_EQ(run.out.size(), 7) << run.out.join('\n').toStdString();
  EXPECT_EQ(run.out[0], "ESTIMATE ONLY: these readings use thresholds set on synthetic audio and not yet checked "
                        "against a real two-channel call. Nothing is changed.");
  EXPECT_EQ(run.out[1], "two-channel audio for 40 s of the 60 s asked for, from 1 file(s); the microphones hear the "
                        "call not at all (headphones)");
  // Builds a regular expression for one reading: two spaces, the escaped clock time, the label,
  // the side the audio suggests, the amounts in parentheses and an optional note.
  auto row = [](double t, const QString& label, const QString& side, const QString& amounts, const QString& note = {}) {
    return QRegularExpression("^  " + QRegularExpression::escape(DayMemory::clock(t)) + "  labeled " + label +
                              "  audio suggests " + side + "  \\(" + amounts + "\\)" + QRegularExpression::escape(note) +
                              "$");
  };
  // The other side's 5 s burst on channel 2 is allowed to measure between 4.6 and 4.9 s.
  EXPECT_TRUE(run.out[2].contains(row(T + 30, "Other side", "other", "his 0\\.0 s, theirs 4\\.[6-9] s, both 0\\.0 s")))
      << run.out[2].toStdString();
  EXPECT_TRUE(run.out[3].contains(row(T + 36, "You", "me", "his [34]\\.[0-9] s, theirs 0\\.0 s, both 0\\.0 s")))
      << run.out[3].toStdString();
  // Labeled Rosa while the owner's channel carries the sound, so the reading is flagged as
  // differing.
  EXPECT_TRUE(run.out[4].contains(row(T + 36.5, "Rosa", "me", "his 1\\.[0-9] s, theirs 0\\.0 s, both 0\\.0 s",
                                      "  <- differs")))
      << run.out[4].toStdString();
  // The T+55 line is counted here; the T+10 line, before the stretch, appears in neither count.
  EXPECT_EQ(run.out[5], "not read: 1 line(s) without two-channel audio under all of them");
  // Me 2 comes from the lines at T+36 and T+36.5, and other 1 from the line at T+30.
  EXPECT_EQ(run.out[6], "read: 3 line(s) in 1 file(s); audio suggests me 2, other 1, both 0, quiet 0; labels that "
                        "differ from the audio: 1");
}
