/*
 * Checks how DayMemory names the speakers of lines after they were heard. applyRoomNames gives a
 * name to room lines, that is lines with no speaker, at given times. applyBackfill changes a
 * speaker from one value to another. Both reach the held recentLines and the day file. File writes
 * go through onIO, so each test calls flushIO before reading the live feed or the day file. A
 * change made to a held line shows in the feed as a retag row carrying the original row's id. The
 * fixture counts onChange calls and sets the clock one minute past ten.
 */
#include "DayRecordFixture.h"
#include "core/JsonLines.h"

#include <thread>

namespace {
// A speaker of nullopt marks a room line, so this constant reads as "said in the room".
const std::optional<QString> room = std::nullopt;
}

class RoomNamesTest : public DayRecordTest {
 protected:
  // The hook is set after the base SetUp has made `memory`. The clock sits one minute past ten, so
  // the lines tests ingest at ten plus a few seconds are recent.
  void SetUp() override {
    DayRecordTest::SetUp();
    memory->onChange = [this] { ++changes; };
    clock.setNow(ten + 60);
  }
  std::vector<QJsonObject> feed() const { return JsonLines::read(memory->liveFile(day)); }
  // Returns the speaker of the first day-file line at exactly t. The "(no line)" marker keeps "no
  // line at t" apart from a room line, whose speaker is nullopt.
  std::optional<QString> whoInFile(double t) const {
    for (const DayLine& l : linesOf(day))
      if (l.t == t) return l.who;
    return QStringLiteral("(no line)");
  }
  // A line written to the day file only, as an older or diverging line would be.
  void dayFileLine(double t, const char* text, std::optional<QString> who) {
    // The append is queued through onIO, so it lands in order with DayMemory's own writes. It
    // touches neither recentLines nor the feed.
    memory->onIO([this, l = DayLine{t, QString::fromUtf8(text), who, std::nullopt}] { DayMemory::append(l, dayFile(day)); });
  }

  int changes = 0;
  const QString day = QStringLiteral("2026-11-18");
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
};

TEST_F(RoomNamesTest, NamingARoomLineRetagsItOnceInTheFeedAndTheDayFile) {
  memory->ingest(QStringLiteral("hello there"), ten + 12.5, room, false);
  // The held line at that time has no speaker, so it takes the name. "You" is then written as
  // "ME:" in the feed row.
  memory->applyRoomNames({{ten + 12.5, QStringLiteral("You")}});
  EXPECT_EQ(memory->recentLines.back().who, QStringLiteral("You"));
  // One renamed line gives one change notification.
  EXPECT_EQ(changes, 1);
  memory->flushIO();

  auto rows = feed();
  ASSERT_EQ(rows.size(), 2u);
  // The retag row repeats the original row's id, so a reader of the feed can replace the line
  // instead of adding a new one.
  EXPECT_EQ(rows[1].value(QStringLiteral("id")), rows[0].value(QStringLiteral("id")));
  EXPECT_EQ(rows[1].value(QStringLiteral("line")).toString(), QStringLiteral("ME: hello there"));
  EXPECT_TRUE(rows[1].value(QStringLiteral("retag")).toBool());
  EXPECT_EQ(whoInFile(ten + 12.5), QStringLiteral("You"));

  // Named again: no room line is left to name, nothing is sent or rewritten.
  const QByteArray before = TestEnv::readFile(dayFile(day));
  memory->applyRoomNames({{ten + 12.5, QStringLiteral("You")}});
  memory->flushIO();
  EXPECT_EQ(feed().size(), 2u);
  EXPECT_EQ(TestEnv::readFile(dayFile(day)), before);
  // The second call still fires onChange even though nothing was renamed.
  EXPECT_EQ(changes, 2);
}

// Naming touches only lines without a speaker. The held line keeps "Pat" and no retag row is sent,
// while the day-file room line at the same moment becomes "Dana".
TEST_F(RoomNamesTest, ALineWithASpeakerKeepsItButTheDayFilesRoomLinesAreNamed) {
  memory->ingest(QStringLiteral("I'm Pat"), ten + 20, QStringLiteral("Pat"), false);
  dayFileLine(ten + 20, "a room line at the same moment", room);
  memory->applyRoomNames({{ten + 20, QStringLiteral("Dana")}});
  memory->flushIO();
  EXPECT_EQ(memory->recentLines.back().who, QStringLiteral("Pat"));
  EXPECT_EQ(feed().size(), 1u);
  const std::vector<DayLine> lines = linesOf(day);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].who, QStringLiteral("Pat"));
  EXPECT_EQ(lines[1].who, QStringLiteral("Dana"));
}

// The 401 old labels lie two hours back, at times of no held line. Once the map has more than 400
// entries, the expectation is that only the labels of lines still in recentLines remain.
TEST_F(RoomNamesTest, PastFourHundredLabelsOnlyThoseOfRecentLinesStay) {
  for (int i = 0; i < 401; ++i) memory->liveLabels[ten - 7200 + i] = QStringLiteral("Voice A");
  memory->ingest(QStringLiteral("still recent"), ten + 30, room, false);
  memory->applyRoomNames({{ten + 30, QStringLiteral("Dana")}});
  EXPECT_EQ(memory->liveLabels, (std::map<double, QString>{{ten + 30, QStringLiteral("Dana")}}));
}

// A Relabel is {time, from, to}. The expected results show it applied only where the line's
// current speaker equals `from`.
TEST_F(RoomNamesTest, RelabelsTable) {
  memory->ingest(QStringLiteral("a room line"), ten + 10, room, false);
  memory->ingest(QStringLiteral("Pat speaking"), ten + 20, QStringLiteral("Pat"), false);
  memory->ingest(QStringLiteral("Dana now"), ten + 30, QStringLiteral("Dana"), false);
  dayFileLine(ten + 30, "Pat at the same moment", QStringLiteral("Pat"));
  dayFileLine(ten - 7200, "two hours ago", room);
  memory->flushIO();
  struct Case {
    const char* what;
    DayMemory::Relabel change;
    std::optional<QString> held;    // the held line's speaker afterwards
    std::optional<QString> inFile;  // the day file's speaker afterwards
    const char* row;                // the retag row sent, or none
  };
  // The cases run in order on shared state, so "the same change again" finds the line already
  // named "Voice B". No retag row is expected then, nor for a name mapped to itself.
  const std::vector<Case> cases{
      {"a room line gets a name", {ten + 10, room, QStringLiteral("Voice B")}, QStringLiteral("Voice B"),
       QStringLiteral("Voice B"), "Voice B: a room line"},
      {"the same change again", {ten + 10, room, QStringLiteral("Voice B")}, QStringLiteral("Voice B"),
       QStringLiteral("Voice B"), nullptr},
      {"a name to itself", {ten + 20, QStringLiteral("Pat"), QStringLiteral("Pat")}, QStringLiteral("Pat"),
       QStringLiteral("Pat"), nullptr},
      {"the owner", {ten + 20, QStringLiteral("Pat"), QStringLiteral("You")}, QStringLiteral("You"),
       QStringLiteral("You"), "ME: Pat speaking"},
      {"an older line, in its day file only", {ten - 7200, room, QStringLiteral("Lee")}, std::nullopt,
       QStringLiteral("Lee"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t rowsBefore = feed().size();
    memory->applyBackfill({c.change});
    memory->flushIO();
    // Only held lines at the case's time are checked. The two-hour-old line is not held, so its
    // `held` value is never compared.
    for (const DayLine& l : memory->recentLines)
      if (l.t == c.change.t) EXPECT_EQ(l.who, c.held);
    EXPECT_EQ(whoInFile(c.change.t), c.inFile);
    const auto rows = feed();
    // Exactly one feed row is expected per real change to a held line, and none for day-file-only
    // changes.
    ASSERT_EQ(rows.size(), rowsBefore + (c.row ? 1 : 0));
    if (c.row) EXPECT_EQ(rows.back().value(QStringLiteral("line")).toString(), QString::fromUtf8(c.row));
  }

  // The held line was relabelled meanwhile: it stays, the day file's line whose speaker matches still changes.
  memory->applyBackfill({{ten + 30, QStringLiteral("Pat"), QStringLiteral("Lee")}});
  memory->flushIO();
  EXPECT_EQ(memory->recentLines.back().who, QStringLiteral("Dana"));
  QStringList speakers;
  for (const DayLine& l : linesOf(day))
    if (l.t == ten + 30) speakers << l.who.value_or(QStringLiteral("ROOM"));
  EXPECT_EQ(speakers, (QStringList{QStringLiteral("Dana"), QStringLiteral("Lee")}));
}

// applyBackfill called off the main thread queues the change. After the join the held line is
// still unnamed, and waitFor polls until the main thread has applied it.
TEST_F(RoomNamesTest, ABackfillFromAnotherThreadLandsOnTheMainThread) {
  memory->ingest(QStringLiteral("who said this"), ten + 10, room, false);
  std::thread voiceBeat([this] { memory->applyBackfill({{ten + 10, room, QStringLiteral("Dana")}}); });
  voiceBeat.join();
  EXPECT_FALSE(memory->recentLines.back().who);  // not yet: the change waits for the main thread
  ASSERT_TRUE(TestEnv::waitFor([&] { return memory->recentLines.back().who == QStringLiteral("Dana"); }));
  memory->flushIO();
  EXPECT_EQ(whoInFile(ten + 10), QStringLiteral("Dana"));
}

// Empty lists send no notification and never create the live feed file.
TEST_F(RoomNamesTest, EmptyInputsDoNothingAtAll) {
  memory->applyRoomNames({});
  memory->applyBackfill({});
  memory->flushIO();
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(QFileInfo::exists(memory->liveFile(day)));
}
