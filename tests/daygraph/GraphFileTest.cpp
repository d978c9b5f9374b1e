/*
 * Tests reading and writing a day's graph file under the Transcripts folder. The cases cover a
 * round trip, the exact compact bytes with sorted keys, and strict rejection of any missing key or
 * wrong type. They also cover refusal to write non-finite numbers or outside that folder, and the
 * density helpers that count words into time slots. The sample graph fills every kind of field,
 * with the optional ones on one conversation only, so byte checks can see which keys are left out.
 */
#include "core/Files.h"
#include "core/Json.h"
#include "daygraph/GraphFile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>

using namespace DayGraph;

namespace {
Graph sample() {
  // The plain conversation sets no optional field, while talk below sets talk, event and the kept
  // title Weekly call.
  Conversation plain{1000, 1000, 1300, "Lunch", "", "", "in person"};
  plain.speakers = {{"You", 12.3}, {"Voice B", 4}, {"Ann Lee", 0.5}};
  plain.lines = {{1010.5, 1008, "hello there", "You"}, {1020, 1012, "hi", "Voice B"}};
  plain.topics = {{"Greeting", "They say hello.", 1008, 1020, 0, 1}};
  Conversation talk{2000, 2000, 4000, "Talk: Scaling", "A talk.", "Speaker", "call", "Weekly call"};
  talk.talk = true;
  talk.event = "Harbor Summit";
  talk.lines = {{2010, 2005, "a/b \"quoted\" é", "Voice A"}};
  // The fractional build time checks that a number with a fraction survives the round trip and
  // prints as written.
  Graph g{"2026-01-01", 1780000000.25, "You", {plain, talk}, {{"2026-01-01_10-00-00+0000.aac", 990, 4100}},
          std::vector<int>(densitySlots, 0), {"Voice A", "Voice B"}};
  g.density[3] = 7;
  // Samples are given Voice B first, so the written bytes, which start with Voice A, show the keys
  // sorted.
  g.samples = {{"Voice B", {{"2026-01-01_10-00-00+0000.aac", "S2", 4, 0}}},
               {"Voice A", {{"2026-01-01_10-00-00+0000.aac", "S1", 9.5, 0}, {"b.aac", "S0", 2, 0}}}};
  return g;
}

QString transcriptsRoot() {
  const QString root = TestEnv::freshDir();
  // write only writes into an existing Transcripts folder, so each root gets one first.
  QDir(root).mkpath("Transcripts");
  return root;
}
}  // namespace

TEST(GraphFile, RoundTripsWithSortedKeysAndNoAbsentOptionals) {
  const QString root = transcriptsRoot();
  const Graph g = sample();
  const auto path = write(g, root);
  ASSERT_TRUE(path);
  // The file is named after the day with .graph.json inside Transcripts, and it reads back equal
  // to the graph written.
  EXPECT_EQ(*path, root + "/Transcripts/2026-01-01.graph.json");
  EXPECT_EQ(read(*path), g);

  const QByteArray bytes = *Files::read(*path);
  EXPECT_TRUE(bytes.startsWith(R"({"built":1780000000.25,"conversations":[)")) << bytes.left(60).constData();
  // The whole graph is written as a single line.
  EXPECT_FALSE(bytes.contains('\n'));
  const qsizetype dayAt = bytes.indexOf(R"(],"day":"2026-01-01","density":[0,0,0,7,)");
  EXPECT_GT(dayAt, 0);
  // The plain conversation carries none of the optional keys; labels come sorted.
  const QByteArray first = bytes.mid(0, bytes.indexOf(R"({"event":"Harbor Summit")"));
  // Everything before the talk conversation's event key belongs to the plain conversation, which
  // must hold no optional key at all.
  EXPECT_FALSE(first.contains("keptTitle") || first.contains("\"talk\"") || first.contains("\"event\""));
  EXPECT_TRUE(first.contains(R"("speakers":{"Ann Lee":0.5,"Voice B":4,"You":12.3})"));
  // Topic keys come sorted too: first, from, last, then summary.
  EXPECT_TRUE(first.contains(R"({"first":0,"from":1008,"last":1,"summary":)"));
  EXPECT_TRUE(bytes.contains(R"("samples":{"Voice A":[{"score":0,"seconds":9.5,"segment":)"));
  EXPECT_TRUE(bytes.contains(R"("event":"Harbor Summit","from":2000,"id":2000,"keptTitle":"Weekly call","kind":"call")"));
}

TEST(GraphFile, AStoredFalseTalkStaysPresentAndUnknownKeysAreIgnored) {
  const QString root = transcriptsRoot();
  Graph g = sample();
  const QString path = *write(g, root);
  QJsonObject o = *Json::decodeObject(*Files::read(path));
  QJsonArray convs = o["conversations"].toArray();
  QJsonObject c = convs[0].toObject();
  c["talk"] = false;
  c["mood"] = "sunny";
  convs[0] = c;
  o["conversations"] = convs;
  o["extra"] = 1;
  ASSERT_TRUE(Files::writeAtomically(path, Json::encode(o)));
  const auto back = read(path);
  ASSERT_TRUE(back);
  // A talk stored as false reads back as false rather than as absent, and the talk conversation's
  // value is not false; mood and extra are ignored.
  EXPECT_EQ(back->conversations[0].talk, std::optional<bool>(false));
  EXPECT_FALSE(back->conversations[1].talk == std::optional<bool>(false));
}

TEST(GraphFile, AMissingKeyOrAWrongTypeAnywhereMakesNoGraph) {
  const QString root = transcriptsRoot();
  const QString path = *write(sample(), root);
  const QJsonObject good = *Json::decodeObject(*Files::read(path));
  using Edit = std::function<void(QJsonObject&)>;
  // Applies an edit to the first conversation and stores it back through the array into the
  // document, since toObject and toArray hand back copies.
  const auto inConversation = [](std::function<void(QJsonObject&)> edit) {
    return [edit](QJsonObject& o) {
      QJsonArray convs = o["conversations"].toArray();
      QJsonObject c = convs[0].toObject();
      edit(c);
      convs[0] = c;
      o["conversations"] = convs;
    };
  };
  const auto inLine = [&](std::function<void(QJsonObject&)> edit) {
    return inConversation([edit](QJsonObject& c) {
      QJsonArray lines = c["lines"].toArray();
      QJsonObject l = lines[0].toObject();
      edit(l);
      lines[0] = l;
      c["lines"] = lines;
    });
  };
  // Each case breaks one thing, some of them deep in the document; read must refuse the whole
  // graph for any of them.
  const std::pair<const char*, Edit> cases[] = {
      {"no samples", [](QJsonObject& o) { o.remove("samples"); }},
      {"a conversation without topics", inConversation([](QJsonObject& c) { c.remove("topics"); })},
      {"a line without start", inLine([](QJsonObject& l) { l.remove("start"); })},
      {"a time stored as text", inLine([](QJsonObject& l) { l["t"] = "1010.5"; })},
      {"a fractional topic index", inConversation([](QJsonObject& c) {
         // first is 0.5, a number but not a whole one, so it cannot serve as a line index.
         c["topics"] = QJsonArray{QJsonObject{{"title", "x"}, {"summary", ""}, {"from", 1}, {"to", 2}, {"first", 0.5}, {"last", 1}}};
       })},
      {"a talk that is no boolean", inConversation([](QJsonObject& c) { c["talk"] = "yes"; })},
      {"a density entry as text", [](QJsonObject& o) { o["density"] = QJsonArray{"1"}; }},
  };
  for (const auto& [name, edit] : cases) {
    QJsonObject o = good;
    edit(o);
    ASSERT_TRUE(Files::writeAtomically(path, Json::encode(o)));
    EXPECT_FALSE(read(path)) << name;
  }
  // A truncated document and a day with no file both give no graph.
  ASSERT_TRUE(Files::writeAtomically(path, "{\"day\":"));
  EXPECT_FALSE(read(path));
  EXPECT_FALSE(read(root + "/Transcripts/1999-01-01.graph.json"));
}

TEST(GraphFile, ANonFiniteNumberOrNoTranscriptsFolderWritesNothing) {
  const QString root = transcriptsRoot();
  const QString path = *write(sample(), root);
  const QByteArray before = *Files::read(path);
  // Each edit puts a NaN or an infinity where JSON cannot hold it; write must fail and leave the
  // earlier file untouched.
  const std::pair<const char*, std::function<void(Graph&)>> cases[] = {
      {"NaN topic start", [](Graph& g) { g.conversations[0].topics[0].from = std::nan(""); }},
      {"infinite speaker", [](Graph& g) { g.conversations[0].speakers["You"] = std::numeric_limits<double>::infinity(); }},
      {"NaN sample score", [](Graph& g) { g.samples["Voice A"][0].score = std::nan(""); }},
  };
  for (const auto& [name, edit] : cases) {
    Graph g = sample();
    edit(g);
    EXPECT_FALSE(write(g, root)) << name;
    EXPECT_EQ(*Files::read(path), before) << name;
  }
  const QString bare = TestEnv::freshDir();
  // Without a Transcripts folder write refuses and does not create one.
  EXPECT_FALSE(write(sample(), bare));
  EXPECT_FALSE(QFileInfo::exists(bare + "/Transcripts"));
  Graph outside = sample();
  // A day containing ../ would place the file outside Transcripts, so write refuses it.
  outside.day = "../2026-01-01";
  EXPECT_FALSE(write(outside, root));
}

TEST(GraphFile, DensitySlotsTruncateTowardZeroAndCountWordsBetweenSpaces) {
  const double midnight = 1'780'000'000;
  // Slots are 300 s wide and truncate toward zero: 299.9 s is slot 0, 300 s is slot 1, and 23:58
  // is slot 287. A time 100 s before midnight truncates to slot 0, while 400 s before it or past
  // the day's end gives none.
  const struct {
    double t;
    int slot;  // -1: none
  } cases[] = {
      {midnight + 23 * 3600 + 58 * 60, 287}, {midnight - 100, 0},       {midnight - 400, -1},
      {midnight + 24 * 3600 + 1800, -1},     {midnight + 299.9, 0},     {midnight + 300, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(densitySlot(c.t, midnight).value_or(-1), c.slot) << c.t - midnight;
  // Words are runs between spaces, so doubled, leading or trailing spaces add none.
  EXPECT_EQ(wordCount("a  b c d "), 4);
  EXPECT_EQ(wordCount(" a b c d"), 4);
  EXPECT_EQ(wordCount(""), 0);

  Conversation c{0, 0, 0, "", "", "", "in person"};
  c.lines = {{midnight - 100, 0, "a  b c d ", ""}, {midnight + 10, 0, "one", ""}, {midnight - 400, 0, "gone", ""}};
  const auto d = density({c}, midnight);
  ASSERT_EQ(d.size(), 288u);
  EXPECT_EQ(d[0], 5);
  EXPECT_EQ(std::accumulate(d.begin(), d.end(), 0), 5);
}
