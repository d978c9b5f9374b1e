// The engine's own diarization script on speech made here: two synthetic
// voices of different pitch, joined and encoded as the recorder does.
#include "GraphFixture.h"
#include "SpeechFixture.h"
#include "core/ChildProcess.h"
#include "daygraph/Turns.h"
#include "daygraph/VoiceUpkeep.h"

#include <QFileInfo>

using namespace DayGraph;
using namespace Speech;

namespace {
// Runs the engine's real diarization script on speech made by espeak-ng and joined by ffmpeg, so
// these tests need both tools on the path.
class StandInTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    context.engine = QStringLiteral(QUILLON_SOURCE_DIR "/engine");
    work = TestEnv::freshDir("speech");
  }
  // A low voice then a high one at 9, the high one then the low one at 10.
  void twoSegments() {
    // At 9 the low voice speaks first; at 10 the order flips, so matching across segments cannot
    // lean on the speaker ids.
    join({say(work, "a1", low, "Welcome back, we will start with the numbers for this month."),
          say(work, "b1", high, "Before that, could you say when the new office opens?")},
         root + "/2026-01-01_09-00-00.aac");
    join({say(work, "b2", high, "Thank you. Who moves to the new office first, and when?"),
          say(work, "a2", low, "The design team moves first, and everyone else follows in April.")},
         root + "/2026-01-01_10-00-00.aac");
  }
  QString work;
};
}  // namespace

// Three alternating turns: the script should find two speakers, put each boundary near where the
// joined pieces meet, and report its 0.8 threshold.
TEST_F(StandInTest, ThreeTurnsOfTwoVoicesWithTheirBoundaries) {
  const QString a1 = say(work, "a1", low, "Good morning everyone, thank you for coming to the meeting today.");
  const QString b1 = say(work, "b1", high, "I have a question about the budget for travel and new computers.");
  const QString a2 = say(work, "a2", low, "That is a very good question, and we will answer it next week.");
  const QString path = root + "/2026-01-01_09-00-00.aac";
  join({a1, b1, a2}, path);
  const auto answer = diarize(path, cacheDir(), false, context);
  ASSERT_TRUE(answer) << "the script gave no answer";
  const QJsonArray turns = answer->value("turns").toArray();
  ASSERT_EQ(turns.size(), 3) << Json::encode(*answer).constData();
  // Expected boundaries come from the WAV lengths at 44100 bytes a second, so a 441,044-byte file
  // lasts 10 s; each boundary may be off by 0.5 s.
  const double first = lengthOf(a1), second = first + lengthOf(b1);
  EXPECT_NEAR(turns[0]["end"].toDouble(), first, 0.5);
  EXPECT_NEAR(turns[1]["start"].toDouble(), first, 0.5);
  EXPECT_NEAR(turns[1]["end"].toDouble(), second, 0.5);
  EXPECT_NEAR(turns[2]["start"].toDouble(), second, 0.5);
  // The first and last turns are the same low voice and must share an id.
  EXPECT_EQ(turns[0]["speaker"], turns[2]["speaker"]);
  EXPECT_NE(turns[0]["speaker"], turns[1]["speaker"]);
  EXPECT_EQ(answer->value("threshold").toDouble(), 0.8);
  EXPECT_EQ(answer->value("speakers").toObject().size(), 2);
}

TEST_F(StandInTest, TheSameTwoVoicesKeepTheirLettersAcrossSegments) {
  twoSegments();
  const DayTurns t = turns(root, "2026-01-01", context, false, false);
  ASSERT_EQ(t.voices, QStringList({"Voice A", "Voice B"}));
  QStringList order;
  for (const Turn& turn : t.turns) order << turn.speaker;
  EXPECT_EQ(order, QStringList({"Voice A", "Voice B", "Voice B", "Voice A"}));

  // Reads one speaker's print from a segment's diarize answer.
  const auto print = [&](int hour, const char* id) {
    const auto a = diarize(root + QStringLiteral("/2026-01-01_%1-00-00.aac").arg(hour, 2, 10, QChar('0')), cacheDir(),
                           true, context);
    std::vector<double> out;
    for (const QJsonValue& v : a->value("speakers")[id]["embedding"].toArray()) out.push_back(v.toDouble());
    return out;
  };
  // In the second segment S1 is the high voice and S2 the low one.
  EXPECT_GE(cosine(print(9, "S1"), print(10, "S2")), 0.6);
  EXPECT_GE(cosine(print(9, "S2"), print(10, "S1")), 0.6);
  EXPECT_LT(cosine(print(9, "S1"), print(10, "S1")), 0.6);
}

TEST_F(StandInTest, SilenceCachesTheEmptyAnswerAndAFileThatIsNoAudioNothing) {
  const QString quiet = root + "/2026-01-01_09-00-00.aac";
  ASSERT_TRUE(tool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t",
                              "10", "-c:a", "aac", "-b:a", "64k", "-f", "adts", quiet}));
  // Ten seconds of silence still yields an answer, with no turns, and that answer is cached.
  const auto empty = diarize(quiet, cacheDir(), false, context);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->value("turns").toArray().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(cacheDir() + "/2026-01-01_09-00-00.json"));

  const QString text = root + "/2026-01-01_10-00-00.aac";
  TestEnv::writeFile(text, "this is a note, not a recording\n");
  // A text file under an audio name gives no answer and leaves no cache file.
  EXPECT_FALSE(diarize(text, cacheDir(), false, context));
  EXPECT_FALSE(QFileInfo::exists(cacheDir() + "/2026-01-01_10-00-00.json"));
}

TEST_F(StandInTest, AConfirmedVoiceIsNamedInTheDaysOtherSegmentsAfterARename) {
  twoSegments();
  const auto speakers = [&] {
    QStringList order;
    for (const Turn& turn : turns(root, "2026-01-01", context, false, false).turns) order << turn.speaker;
    return order;
  };
  ASSERT_EQ(speakers(), QStringList({"Voice A", "Voice B", "Voice B", "Voice A"}));

  SerialQueue voices(QStringLiteral("test.voices"));
  VoiceUpkeep upkeep(voices, context, {});
  std::optional<bool> done;
  // S2 of the 9 o'clock segment is the high voice, which turns() letters Voice B.
  upkeep.confirmVoice("First Last", "2026-01-01_09-00-00.aac", "S2", root, [&](bool ok) { done = ok; });
  // Allows up to 60 s for the confirmation to report through its callback.
  ASSERT_TRUE(TestEnv::waitFor([&] { return done.has_value(); }, 60000));
  EXPECT_TRUE(*done);
  EXPECT_EQ(speakers(), QStringList({"Voice A", "First Last", "First Last", "Voice A"}))
      << "the rename named the same voice in the other segment";
}
