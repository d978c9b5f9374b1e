/*
 * Checks turns(), which reads each segment's cached diarization answer and builds the day's turns,
 * lettering every voice by comparing its print with the letters already given and putting names
 * from the script or given names in place of letters. Other tests cover speaker() and cosine()
 * alone and the given-names file: its layout and saves made at the same moment. runs() staying
 * empty shows the cache was read without starting the script.
 */
#include "GraphFixture.h"
#include "daygraph/GivenNames.h"
#include "daygraph/Turns.h"

#include <QFile>
#include <cmath>
#include <thread>

using namespace DayGraph;

namespace {
const QString day = QStringLiteral("2026-01-01");
// seg(9) is "2026-01-01_09-00-00.aac"; stem drops the four characters ".aac" to name the cache
// file.
QString seg(int hour) { return QStringLiteral("2026-01-01_%1-00-00.aac").arg(hour, 2, 10, QLatin1Char('0')); }
QString stem(int hour) { return seg(hour).chopped(4); }
}  // namespace

TEST_F(GraphTest, TurnsLetterVoicesAcrossTheDayByTheirPrints) {
  // Segment by segment: a print at cosine 0.6 keeps its letter, 0.59 does not;
  // missing or shorter prints never match.
  const double c59 = std::sqrt(1 - 0.59 * 0.59);
  const struct {
    std::vector<Speaker> speakers;
    QStringList labels;  // of S1, S2 in order
  } segments[] = {
      {{{"S1", {1, 0}}, {"S2", {0, -1}}}, {"Voice A", "Voice B"}},
      {{{"S1", {3, 4}}, {"S2", {0.59, c59}}}, {"Voice A", "Voice C"}},
      {{{"S1", {}}, {"S2", {1, 0, 0}}}, {"Voice D", "Voice E"}},
  };
  // At 10, S1 {3, 4} has cosine 3/5 = 0.6 with A and keeps it; S2 has 0.59 with A and −c59 with B,
  // so it opens C. At 11 an empty print and a three-number print match nothing and open D and E.
  for (int k = 0; k < 3; ++k) {
    segment(seg(9 + k));
    // S9 speaks in the turns but has no entry among the answer's speakers.
    cache(stem(9 + k), answerOf(segments[k].speakers, {{"S1", 0, 10}, {"S2", 10, 20}, {"S9", 20, 21}}));
  }
  const DayTurns t = turns(root, day, context, false, false);
  EXPECT_TRUE(runs().empty());
  ASSERT_EQ(t.turns.size(), 9u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(t.turns[3 * k].speaker, segments[k].labels[0]) << k;
    EXPECT_EQ(t.turns[3 * k + 1].speaker, segments[k].labels[1]) << k;
    EXPECT_EQ(t.turns[3 * k + 2].speaker, "Voice") << "an id the answer does not list";
  }
  // S2 at 10 spans 10:00:10 to 10:00:20 and keeps its segment/speaker id as the turn's last field.
  EXPECT_EQ(t.turns[4], (Turn{utcAt(2026, 1, 1, 10, 0, 10), utcAt(2026, 1, 1, 10, 0, 20), "Voice C", seg(10) + "/S2"}));
  EXPECT_EQ(t.voices, QStringList({"Voice A", "Voice B", "Voice C", "Voice D", "Voice E"}));
  const auto table = dayVoices(day);
  ASSERT_EQ(table.size(), 5u);
  // The day's table keeps each letter's print; C's is S2's print from 10.
  EXPECT_EQ(table[2].emb, std::vector<double>({0.59, c59}));
}

TEST_F(GraphTest, EveryNewVoiceOfADayKeepsALabelOfItsOwn) {
  // 28 voices with prints at right angles to each other; ids sort in order.
  QJsonObject speakers;
  for (int i = 0; i < 28; ++i) {
    QJsonArray print;
    for (int k = 0; k < 28; ++k) print.append(k == i ? 1 : 0);
    // i = 27 gives "Sab", so the ids sort in the same order as i.
    const QString id = QStringLiteral("S") + QChar(u'a' + i / 26) + QChar(u'a' + i % 26);
    speakers.insert(id, QJsonObject{{"embedding", print}, {"duration", 1}});
  }
  QJsonObject a = answerOf({}, {});
  a["speakers"] = speakers;
  segment(seg(9));
  cache(stem(9), a);
  const QStringList voices = turns(root, day, context, false, false).voices;
  ASSERT_EQ(voices.size(), 28);
  EXPECT_EQ(voices[25], "Voice Z");
  EXPECT_EQ(voices[26], "Voice AA");
  EXPECT_EQ(voices[27], "Voice AB");
}

TEST_F(GraphTest, NamesFromTheScriptAndTheOwnerReplaceLettersWhereTheyApply) {
  segment(seg(9));
  segment(seg(10));
  // The names also hold a non-string value for S3, an id with no turn.
  cache(stem(9), answerOf({{"S1", {1, 0}}, {"S2", {0, 1}}}, {{"S1", 0, 5}, {"S2", 5, 9}},
                          {{"S1", "Nora Quint"}, {"S3", 7}}));
  cache(stem(10), answerOf({{"S1", {0, 1}}, {"S2", {1, 0}}}, {{"S1", 0, 5}, {"S2", 5, 9}}));
  ASSERT_TRUE(saveGivenName("Ada Rowan", {seg(10) + "/S1"}, day, root));
  const DayTurns t = turns(root, day, context, false, false);
  ASSERT_EQ(t.turns.size(), 4u);
  EXPECT_EQ(t.turns[0].speaker, "Nora Quint");
  // S2 at 9 is the first voice needing a letter; at 10, S1 shares its print {0, 1} but takes the
  // given name, and S2 shares Nora's print yet gets a new letter, B.
  EXPECT_EQ(t.turns[1].speaker, "Voice A") << "the script's named voice took no letter";
  EXPECT_EQ(t.turns[2].speaker, "Ada Rowan") << "the given name, in that segment only";
  EXPECT_EQ(t.turns[3].speaker, "Voice B");
  EXPECT_EQ(t.voices, QStringList({"Voice A", "Voice B"})) << "the named voice's letter stays";
  EXPECT_EQ(t.samples.count("Ada Rowan"), 1u);
  EXPECT_EQ(t.samples.count("Nora Quint"), 1u);
}

TEST_F(GraphTest, TurnsLeaveOutTheOpenSegmentTodayAndReadTheCacheWhenTheAudioIsGone) {
  for (int h : {9, 10, 11}) {
    segment(seg(h));
    cache(stem(h), answerOf({{"S1", {1, 0}}}, {{"S1", 0, 5}}));
  }
  // The clock stands at 12:00 on the first, so the 11 o'clock segment is still open and left out.
  EXPECT_EQ(turns(root, day, context, true, true).turns.size(), 2u) << "today";
  clock.setNow(utcAt(2026, 1, 2, 9, 0));
  EXPECT_EQ(turns(root, day, context, true, true).turns.size(), 3u) << "the day after";

  for (int h : {9, 10, 11}) QFile::remove(root + "/" + seg(h));
  // The older offset-less name and the offset form of the same start count once.
  cache("2026-01-01_11-00-00+0000", answerOf({{"S1", {1, 0}}}, {{"S1", 0, 5}}));
  EXPECT_EQ(turns(root, day, context, true, false).turns.size(), 3u);
  EXPECT_TRUE(turns(root, day, context, false, false).turns.empty());
  EXPECT_TRUE(runs().empty());
}

TEST_F(GraphTest, SamplesKeepTheSixLongestLongestFirst) {
  for (int h = 1; h <= 8; ++h) {
    segment(seg(h));
    cache(stem(h), answerOf({{"S1", {1, 0}, double(h)}}, {{"S1", 0, 5}}));
  }
  const auto samples = turns(root, day, context, false, false).samples.at("Voice A");
  std::vector<double> seconds;
  for (const VoiceSample& s : samples) seconds.push_back(s.seconds);
  EXPECT_EQ(seconds, std::vector<double>({8, 7, 6, 5, 4, 3}));
  EXPECT_EQ(samples[0].segment, seg(8));
  EXPECT_EQ(samples[0].speakerId, "S1");
}

TEST(Turns, SpeakerIsTheLabelThatSpeaksMostAndCosineNeedsEqualPrints) {
  const std::vector<Turn> turns{{0, 10, "A", ""}, {8, 20, "B", ""}, {30, 40, "A", ""}};
  // From 5 to 12 A speaks 5 s and B 4 s; from 9 to 25 B speaks 11 s against A's 1 s; from 20 to 30
  // the turns only touch the ends, so no one speaks.
  EXPECT_EQ(speaker(5, 12, turns), "A");
  EXPECT_EQ(speaker(9, 25, turns), "B");
  EXPECT_FALSE(speaker(20, 30, turns));
  EXPECT_EQ(cosine({1, 0}, {3, 4}), 0.6);
  EXPECT_EQ(cosine({}, {}), 0);
  // Prints of different lengths, empty prints and a zero print all give 0.
  EXPECT_EQ(cosine({1, 0}, {1, 0, 0}), 0);
  EXPECT_EQ(cosine({0, 0}, {1, 0}), 0);
}

TEST(GivenNames, TheFileHasItsPrettyFormAndSavesKeepEveryName) {
  const QString root = TestEnv::freshDir();
  QDir(root).mkpath("Transcripts");
  const QString path = namesPath(root, "2026-01-01");
  EXPECT_FALSE(saveGivenName("Ada", {}, "2026-01-01", root));
  EXPECT_FALSE(QFileInfo::exists(path));
  ASSERT_TRUE(saveGivenName("Ada/Rowan", {"2026-01-01_10-00-00.aac/S2"}, "2026-01-01", root));
  ASSERT_TRUE(saveGivenName("Nora", {"2026-01-01_09-00-00.aac/S1"}, "2026-01-01", root));
  // Keys come out sorted and indented, with each '/' written as '\/'.
  EXPECT_EQ(TestEnv::readFile(path), QByteArray("{\n"
                                                "  \"2026-01-01_09-00-00.aac\\/S1\" : \"Nora\",\n"
                                                "  \"2026-01-01_10-00-00.aac\\/S2\" : \"Ada\\/Rowan\"\n"
                                                "}"));
  EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
  EXPECT_FALSE(saveGivenName("Ada", {}, "2026-01-01", root));
  EXPECT_EQ(givenNames(root, "2026-01-01").size(), 2u);

  // Namings of the same day at the same moment lose nothing.
  std::vector<std::thread> savers;
  // Eight threads name eight different ids at once; with the two earlier names all ten must
  // survive.
  for (int i = 0; i < 8; ++i)
    savers.emplace_back([&, i] { saveGivenName(QStringLiteral("N%1").arg(i), {QStringLiteral("s%1").arg(i)}, "2026-01-01", root); });
  for (auto& t : savers) t.join();
  EXPECT_EQ(givenNames(root, "2026-01-01").size(), 10u);
}
