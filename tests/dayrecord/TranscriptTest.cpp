/*
 * Checks how a day's transcript is written as Markdown. transcriptMarkdown lays out lines, kept
 * meetings and recording gaps. healthGaps turns the health log into gaps, and keptMeetings reads
 * the meetings index. renderTranscript combines the day file, the health log and the meetings
 * index into the day's .md file. HealthLog is also tested for its row format and for writes queued
 * on a SerialQueue. Damaged rows or impossible times are expected to be skipped rather than to
 * stop a read.
 */
#include "DayRecordFixture.h"
#include "core/JsonLines.h"
#include "dayrecord/HealthLog.h"

namespace {
// A null `who` becomes nullopt, which marks a room line. The fourth field is left empty.
DayLine L(double t, const char* text, const char* who = nullptr) {
  return {t, QString::fromUtf8(text), who ? std::optional<QString>(QString::fromUtf8(who)) : std::nullopt, std::nullopt};
}
}  // namespace

// The expected text shows the following. Lines are sorted by time. Lines that follow each other
// share one time stamp, written as "2pm" or "2:02pm". Each conversation gets a heading spanning
// its first to last minute. Gaps sit between conversations in time order, with their reasons.
TEST_F(DayRecordTest, MarkdownLayout) {
  const double d = utcAt(2026, 11, 18, 0, 0, 0);
  const double h14 = d + 14 * 3600, h15 = d + 15 * 3600;
  const std::vector<DayLine> lines{
      L(h15 + 100, "More words."),  // out of order on purpose
      L(h14, "Hello there.", "Other side"),
      L(h14 + 20, "How are you?", "Other side"),
      L(h14 + 40, "Fine thanks.", "You"),
      L(h14 + 50, "(room noise)"),
      L(h14 + 55, "Really fine.", "You"),
      L(h14 + 120, "Bye.", "You"),
      L(h15, "Later words."),
  };
  // The meeting starts 10 s before the 3pm conversation and ends after its last line, so that
  // conversation's heading carries the meeting title.
  const std::vector<DayMemory::KeptMeeting> meetings{{h15 - 10, h15 + 110, QStringLiteral("TEST Zoom call: walkthrough")}};
  const std::vector<DayMemory::Gap> gaps{{d + 16 * 3600, d + 16 * 3600 + 300, QStringLiteral("mic stopped")},
                                         {h14 + 1800, h14 + 1860, QStringLiteral("audio stopped")}};
  const QString md = DayMemory::transcriptMarkdown(QStringLiteral("Wednesday, November 18, 2026"), lines, meetings, gaps);
  EXPECT_EQ(md.toStdString(),
            "# Transcript, Wednesday, November 18, 2026\n"
            "\n"
            "Recorded and transcribed on this computer by Quillon.\n"
            "\n"
            "## 2pm to 2:02pm\n"
            "\n"
            "**2pm**  Other side: Hello there. How are you?\n"
            "**2pm**  You: Fine thanks. (room noise)\n"
            "**2pm**  You: Really fine.\n"
            "**2:02pm**  Bye.\n"
            "\n"
            "_Recording gap, 2:30pm to 2:31pm (audio stopped)._\n"
            "\n"
            "## 3pm to 3:01pm: TEST Zoom call: walkthrough\n"
            "\n"
            "**3pm**  Later words.\n"
            "**3:01pm**  More words.\n"
            "\n"
            "_Recording gap, 4pm to 4:05pm (mic stopped)._\n");
}

// The cases expect the following. A single line's heading has no end. The end is shown only when
// the last line falls in a later minute: 0 and 59 s both give "2pm", while 0 and 60 s give "to
// 2:01pm". Pauses up to 480 s stay one conversation, and 481 s starts a new one.
TEST_F(DayRecordTest, ConversationHeadingsTable) {
  const double d = utcAt(2026, 11, 18, 14, 0, 0);
  struct Case {
    std::vector<double> offsets;
    const char* heading;
  } cases[] = {
      {{0}, "## 2pm\n"},
      {{0, 59}, "## 2pm\n"},
      {{0, 60}, "## 2pm to 2:01pm\n"},
      {{0, 480, 960}, "## 2pm to 2:16pm\n"},  // pauses of exactly 480 s stay one conversation
  };
  for (const Case& c : cases) {
    std::vector<DayLine> lines;
    for (double o : c.offsets) lines.push_back(L(d + o, "x"));
    const QString md = DayMemory::transcriptMarkdown(QStringLiteral("H"), lines, {}, {});
    EXPECT_TRUE(md.contains(QString::fromLatin1(c.heading))) << md.toStdString();
    // The title line begins with "# ", so counting "\n## " finds only the conversation headings.
    EXPECT_EQ(md.count(QStringLiteral("\n## ")), 1);
  }
  const QString split = DayMemory::transcriptMarkdown(QStringLiteral("H"), {L(d, "a"), L(d + 481, "b")}, {}, {});
  EXPECT_EQ(split.count(QStringLiteral("\n## ")), 2);
}

// The cases expect the following. Rows sharing an episode join into one gap, from the first row's
// start to the recovery time. A row that is neither restarted nor marked as a gap, like the "how:
// none" notice, gives no gap. The sleep reason is reworded. Rows within 5 s merge, with their
// reasons joined and a missing reason read as "recording stopped". Yesterday's row is left out,
// and a torn line is skipped without losing the rows after it.
TEST_F(DayRecordTest, HealthGapsJoinEpisodesAndMerge) {
  const double e = utcAt(2026, 11, 18, 9, 0, 0);
  const qint64 E = static_cast<qint64>(e);
  const QString health = HealthLog::path(root);
  auto row = [&](QJsonObject o) { ASSERT_TRUE(HealthLog::append(root, o)); };
  row({{"from", E}, {"to", E + 90}, {"why", "mic stopped"}, {"restarted", true}, {"episode", E}, {"retry", 0}});
  row({{"from", E + 95}, {"to", E + 185}, {"why", "mic stopped"}, {"restarted", true}, {"episode", E}, {"retry", 1}});
  row({{"episode", E}, {"recovered", E + 200}, {"after", 200}, {"restarts", 2}});
  row({{"from", E + 900}, {"to", E + 930}, {"why", "audio stopped"}, {"restarted", true}});
  row({{"from", e + 2000.5}, {"to", e + 2000.5}, {"how", "none"}, {"restarted", false},
       {"why", "recording the microphone only: Screen Recording reads no, so the call's other side is not heard"}});
  row({{"from", E + 3000}, {"to", E + 3600}, {"why", "the Mac was asleep"}, {"gap", true}, {"restarted", false}});
  row({{"from", E + 5000}, {"to", E + 5010}});                          // older row without reason
  row({{"from", E + 5014}, {"to", E + 5020}, {"why", "audio stopped"}});  // within 5 s: merged
  row({{"from", E + 5015}, {"to", E + 5030}, {"why", "audio stopped"}});  // reason already there
  row({{"from", E - 86400}, {"to", E - 86000}, {"why", "yesterday"}});
  TestEnv::writeFile(health, TestEnv::readFile(health) + "{torn\n");
  row({{"from", E + 7000}, {"to", E + 7001}, {"why", "after a torn line"}, {"restarted", true}});

  const auto gaps = DayMemory::healthGaps(root, QStringLiteral("2026-11-18"));
  const std::vector<DayMemory::Gap> expected{
      {e, e + 200, QStringLiteral("mic stopped")},
      {e + 900, e + 930, QStringLiteral("audio stopped")},
      {e + 3000, e + 3600, QStringLiteral("this computer was asleep")},
      {e + 5000, e + 5030, QStringLiteral("recording stopped and audio stopped")},
      {e + 7000, e + 7001, QStringLiteral("after a torn line")},
  };
  EXPECT_EQ(gaps, expected);
  // A root with no health log gives no gaps.
  EXPECT_TRUE(DayMemory::healthGaps(TestEnv::freshDir(), QStringLiteral("2026-11-18")).empty());
}

// Rows with times outside the years 1970 to 9999 are damage: they are read
// as no row, so they neither open nor stretch a gap.
TEST_F(DayRecordTest, HealthRowsWithImpossibleTimesAreSkipped) {
  // The first three rows have an absurd episode time, a far-future time, and an end of 1e300. The
  // recovery time of -5 is also dropped, so the episode's gap keeps its own row's span, from e+100
  // to e+160.
  const double e = utcAt(2026, 11, 18, 9, 0, 0);
  const qint64 E = static_cast<qint64>(e);
  const QString day = QStringLiteral("2026-11-18");
  TestEnv::writeFile(HealthLog::path(root),
                     QByteArray(R"({"episode":1e300,"from":)") + QByteArray::number(E) + R"(,"to":1,"restarted":true})" "\n"
                     R"({"from":67768036191600000,"to":67768036191600060,"restarted":true,"why":"far future"})" "\n"
                     R"({"from":)" + QByteArray::number(E) + R"(,"to":1e300,"restarted":true,"why":"endless"})" "\n"
                     R"({"from":)" + QByteArray::number(E + 100) + R"(,"to":)" + QByteArray::number(E + 160) +
                     R"(,"episode":)" + QByteArray::number(E + 100) + R"(,"restarted":true,"why":"mic stopped"})" "\n"
                     R"({"episode":)" + QByteArray::number(E + 100) + R"(,"recovered":-5})" "\n");
  const std::vector<DayMemory::Gap> expected{{e + 100, e + 160, QStringLiteral("mic stopped")}};
  EXPECT_EQ(DayMemory::healthGaps(root, day), expected);

  // A meeting ending at 1e300 is dropped in the same way.
  JsonLines::append(root + QStringLiteral("/Meetings/index.jsonl"), {{"day", day}, {"from", e}, {"to", 1e300}, {"title", "x"}});
  EXPECT_TRUE(DayMemory::keptMeetings(root, day).empty());

  // The rendered file shows the one valid gap, 9:01am to 9:02am, just before the heading of the
  // line at 9:03am.
  DayMemory::append({e + 200, QStringLiteral("words"), std::nullopt, std::nullopt}, dayFile(day));
  DayMemory::renderTranscript(root, day);
  EXPECT_TRUE(QString::fromUtf8(TestEnv::readFile(root + QStringLiteral("/Transcripts/2026-11-18.md")))
                  .contains(QStringLiteral("_Recording gap, 9:01am to 9:02am (mic stopped)._\n\n## 9:03am\n")));
}

TEST_F(DayRecordTest, HealthRowsAreCompactSortedAndEscaped) {
  // The rows are expected on disk with keys sorted, no spaces, fractional seconds kept and "/"
  // written as "\/".
  HealthLog::append(root, {{"restarts", 1}, {"recovered", 1780000200}, {"episode", 1780000000}, {"after", 200}});
  HealthLog::append(root, {{"why", "a/b"}, {"from", 1780000000.5}, {"to", 1780000001.25}});
  EXPECT_EQ(TestEnv::readFile(HealthLog::path(root)),
            QByteArray(R"({"after":200,"episode":1780000000,"recovered":1780000200,"restarts":1})" "\n"
                       R"({"from":1780000000.5,"to":1780000001.25,"why":"a\/b"})" "\n"));

  // Each write is queued on the serial queue. sync runs an empty task after them, so all 50 rows
  // are on disk: 52 rows with the two above.
  SerialQueue files(QStringLiteral("io.quillon.Quillon.files"));
  for (int i = 0; i < 50; ++i) HealthLog::write(files, root, {{"from", i}, {"to", i + 1}});
  files.sync([] {});
  EXPECT_EQ(JsonLines::read(HealthLog::path(root)).size(), 52u);
}

// The day file, the health log and the meetings index rendered together.
TEST_F(DayRecordTest, RenderedTranscriptOfADay) {
  // The two episode rows and the recovery row must give a single gap from 9am to 9:03am. The
  // meeting starting at e+290 covers the lines from 9:05am, so that conversation's heading takes
  // its title. The line before the outage still appears at 8:50am.
  const double e = utcAt(2026, 11, 18, 9, 0, 0);
  const QString day = QStringLiteral("2026-11-18");
  for (const DayLine& l : {L(e - 600, "Before the outage.", "You"), L(e + 300, "After the outage.", "You"),
                           L(e + 320, "Right after.", "Other side")})
    DayMemory::append(l, dayFile(day));
  const qint64 E = static_cast<qint64>(e);
  HealthLog::append(root, {{"from", E}, {"to", E + 90}, {"why", "mic stopped"}, {"restarted", true}, {"episode", E}});
  HealthLog::append(root, {{"from", E + 95}, {"to", E + 185}, {"why", "mic stopped"}, {"restarted", true}, {"episode", E}});
  HealthLog::append(root, {{"episode", E}, {"recovered", E + 200}});
  JsonLines::append(root + QStringLiteral("/Meetings/index.jsonl"),
                    {{"day", day}, {"from", e + 290}, {"to", e + 400}, {"title", "Standup"}});

  DayMemory::renderTranscript(root, day);
  const QString md = QString::fromUtf8(TestEnv::readFile(root + QStringLiteral("/Transcripts/2026-11-18.md")));
  EXPECT_TRUE(md.startsWith(QStringLiteral("# Transcript, Wednesday, November 18, 2026\n"))) << md.toStdString();
  // Both episode rows must produce one gap, not two.
  EXPECT_EQ(md.count(QStringLiteral("_Recording gap, ")), 1);
  EXPECT_TRUE(md.contains(QStringLiteral("\n_Recording gap, 9am to 9:03am (mic stopped)._\n\n## 9:05am: Standup\n")))
      << md.toStdString();
  EXPECT_TRUE(md.contains(QStringLiteral("**8:50am**  You: Before the outage.")));
}
