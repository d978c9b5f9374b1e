// The kept store: names, the index, lasting notes, the pass over an
// expiring day, its gate and review settling, on real files in a temporary
// folder with the real appender and atomic writes. Only the clock (births),
// the judge and the model stand in.
#include "Talk.h"
#include "core/JsonLines.h"
#include "keep/KeepScrubStore.h"
#include "platform/log/FakeLogSink.h"
#include "platform/model/FakeLanguageModel.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using KeepScrub::Judgment;
using KeepScrub::Line;
using KeepScrub::Verdict;
namespace Store = KeepScrubStore;

namespace {
// Every graph file, document key, file name prefix and marker in these tests is built from this
// one day, so paths such as Transcripts/2001-01-01.graph.json and the "2001-01-01 0917 ..." names
// all follow from it.
const QString day = QStringLiteral("2001-01-01");
constexpr double at0917 = 978340620;  // 2001-01-01 09:17:00 UTC

// Only plain files are listed, sorted by name, so the expected lists compare in a fixed order.
// Subfolders are left out, which is why the Kept listing shows "index.jsonl" but not its
// Transcript folder.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }

// Builds one conversation in the graph's shape: from and to in seconds, a title, and lines as
// speaker/text pairs. keptTitle is written only when it is given. The conversations test shows
// that a non-empty keptTitle makes a conversation a kept meeting, while an empty string does not.
QJsonObject talk(double from, double to, const std::vector<Line>& lines, const QJsonValue& keptTitle = QJsonValue::Undefined,
                 const char* title = "Deal talk") {
  QJsonArray out;
  for (const Line& l : lines) out.append(QJsonObject{{QStringLiteral("speaker"), l.who}, {QStringLiteral("text"), l.text}});
  QJsonObject c{{QStringLiteral("from"), from}, {QStringLiteral("to"), to}, {QStringLiteral("title"), QString::fromUtf8(title)},
                {QStringLiteral("lines"), out}};
  // Undefined means "no keptTitle key at all". An explicit empty QString is a different value, and
  // one test passes it on purpose.
  if (!keptTitle.isUndefined()) c.insert(QStringLiteral("keptTitle"), keptTitle);
  return c;
}

// The file holds a single "conversations" array. Once this file exists, Store::conversations
// returns its conversations instead of grouping the day's .jsonl lines.
void writeGraph(const QString& root, const QJsonArray& conversations) {
  TestEnv::writeFile(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".graph.json"),
                     QJsonDocument(QJsonObject{{QStringLiteral("conversations"), conversations}}).toJson());
}

// The notes object is wrapped under "notes" at the key's document path. writeNotes reads it from
// there, and a document lacking "notes" gives nothingToWrite.
void writeDoc(const QString& root, const QString& key, const QJsonObject& notes) {
  TestEnv::writeFile(Store::docPath(root, key), QJsonDocument(QJsonObject{{QStringLiteral("notes"), notes}}).toJson());
}

// Only the verdict, the lean and the private line indices vary between cases. The other fields are
// fixed values shared by every judgment built here.
Judgment judged(Verdict verdict, Verdict lean, std::vector<int> privateLines = {}) {
  return {verdict, lean, QStringLiteral("work"), QStringLiteral("test"), std::move(privateLines), 90, QStringLiteral("test")};
}

// A Heated callback: given the note lines in order, it returns the indices to leave out. With
// factAndFight's three lines (two bullets and one action), only index 1, "They had a fight.", is
// picked. That gives the "1 line left out" footer.
std::set<int> leaveOutFights(const QStringList& notes) {
  std::set<int> out;
  for (int i = 0; i < notes.size(); ++i)
    if (notes[i].contains(QStringLiteral("fight"))) out.insert(i);
  return out;
}

// Six lines of a talk whose first words tell the judge below what to say.
std::vector<Line> lines6(const char* first) {
  // Talk::said gives the one opening line. Lines from Talk::work() then fill the talk out, because
  // the gate drops talks "under six lines" before any judging.
  std::vector<Line> out = Talk::said({first});
  for (const Line& l : Talk::work()) {
    if (out.size() == 6) break;
    out.push_back(l);
  }
  return out;
}

// The judge that distill is handed. The bool argument is ignored. "meeting" and "drop" both fall
// through to drop. "unsure" is held while leaning drop, which the settle rules would act on later.
Judgment byFirstLine(const std::vector<Line>& lines, bool) {
  const QString first = lines.front().text;
  // Index 1 is the second line, the first line taken from Talk::work(). The distill test checks
  // that this text is missing from the scrubbed page.
  if (first == QLatin1String("scrub")) return judged(Verdict::keep_scrubbed, Verdict::keep_scrubbed, {1});
  if (first == QLatin1String("keep")) return judged(Verdict::keep, Verdict::keep);
  if (first == QLatin1String("unsure")) return judged(Verdict::unsure, Verdict::drop);
  return judged(Verdict::drop, Verdict::drop);
}

// One section with two bullets plus one next step, so three note lines. The written page shows the
// section heading, the surviving bullet and "Send the proposal (Sam)" under "Action items".
QJsonObject factAndFight() {
  return {{QStringLiteral("sections"),
           QJsonArray{QJsonObject{{QStringLiteral("heading"), QStringLiteral("What happened")},
                                  {QStringLiteral("bullets"),
                                   QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("The price is 40.")}},
                                              QJsonObject{{QStringLiteral("text"), QStringLiteral("They had a fight.")}}}}}}},
          {QStringLiteral("next_steps"),
           QJsonArray{QJsonObject{{QStringLiteral("action"), QStringLiteral("Send the proposal")},
                                  {QStringLiteral("owner"), QStringLiteral("Sam")}}}}};
}

// The UTC zone makes "0917" in file names and "9:17am" in dates come out the same on any machine.
// TearDown first drains any pass still running in the background. It then clears the context,
// whose lambdas capture test locals by reference; those locals are gone once the test body ends.
struct StoreTest : ::testing::Test {
  TestEnv::ScopedZone zone{"UTC"};
  QString root = TestEnv::freshDir(QStringLiteral("store"));
  void TearDown() override {
    Store::drain();
    Store::setContext({});
  }
};
}  // namespace

TEST_F(StoreTest, NamesAndKeys) {
  // The time is truncated toward zero. 1000000.9 gives "1000000", and -1.5 gives "-1", which
  // leaves a double dash after the day. NaN yields no key at all.
  EXPECT_EQ(Store::docKey(day, 1000000.9), QStringLiteral("conv-2001-01-01-1000000"));
  EXPECT_EQ(Store::docKey(day, -1.5), QStringLiteral("conv-2001-01-01--1"));
  EXPECT_EQ(Store::docKey(day, std::nan("")), std::nullopt);
  // Names are the day, the start as HHMM in the zone, then the title. '/' and ':' each become a
  // space, and each newline becomes one space, so "x\n\ny" keeps two spaces.
  EXPECT_EQ(Store::fileName(day, at0917, QStringLiteral("a/b:c")), QStringLiteral("2001-01-01 0917 a b c.md"));
  EXPECT_EQ(Store::fileName(day, at0917, QStringLiteral("x\n\ny")), QStringLiteral("2001-01-01 0917 x  y.md"));
  // An 80-character title is cut to its first 70 characters before ".md".
  EXPECT_EQ(Store::fileName(day, at0917, QString(80, QLatin1Char('t'))),
            QStringLiteral("2001-01-01 0917 ") + QString(70, QLatin1Char('t')) + QStringLiteral(".md"));
  // The marker is a hidden file named after the day, inside Transcripts/Kept.
  EXPECT_EQ(Store::marker(root, day), root + QStringLiteral("/Transcripts/Kept/.distilled-2001-01-01"));
}

TEST_F(StoreTest, TheIndexIsAppendedWholeAndReadLeniently) {
  // Appending nothing succeeds and does not create the index file.
  EXPECT_TRUE(Store::append(root, {}));
  EXPECT_FALSE(QFile::exists(Store::indexPath(root)));
  ASSERT_TRUE(Store::append(root, {"{\"a\":1}", "{\"b\":2}"}));
  // Each row is written as given, followed by "\n".
  EXPECT_EQ(TestEnv::readFile(Store::indexPath(root)), QByteArray("{\"a\":1}\n{\"b\":2}\n"));
  Store::append(root, {"not json", "[1,2]", Store::rowText({{QStringLiteral("file"), QStringLiteral("Kept/Transcript/x.md")}})});
  // Five lines were written, but rows() keeps only the three that parse as JSON objects. "not
  // json" and "[1,2]" are skipped.
  const auto rows = Store::rows(root);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].value(QStringLiteral("file")).toString(), QStringLiteral("Kept/Transcript/x.md"));
  // rowText escapes '/' as "\/" on disk, and rows() reads it back as a plain slash.
  EXPECT_TRUE(TestEnv::readFile(Store::indexPath(root)).contains("Kept\\/Transcript\\/x.md"));

  // Many rows from two threads at once: every one whole.
  auto many = [this](char tag) {
    for (int i = 0; i < 300; ++i)
      Store::append(root, {QByteArray("{\"t\":\"") + tag + QByteArray(200, tag) + QByteArray("\",\"i\":") + QByteArray::number(i) + "}"});
  };
  std::thread a(many, 'a'), b(many, 'b');
  a.join();
  b.join();
  int whole = 0;
  for (const QByteArray& line : TestEnv::readFile(Store::indexPath(root)).split('\n'))
    whole += line.startsWith("{\"t\":") && !QJsonDocument::fromJson(line).isNull();
  EXPECT_EQ(whole, 600);
}

TEST_F(StoreTest, TranscriptsTakeTheirFirstRow) {
  // lone.md has no index row, so it falls back to defaults: to 0, no key, its file name without
  // ".md" as title, and an empty date.
  QDir().mkpath(Store::transcriptDir(root));
  TestEnv::writeFile(Store::transcriptDir(root) + QStringLiteral("/lone.md"), "x");
  TestEnv::writeFile(Store::transcriptDir(root) + QStringLiteral("/held.md"), "x");
  // The first row names held.md under Review/ yet still supplies its fields: its "from" becomes
  // the transcript's to. The later settled row, under Kept/Transcript/, carries none of these
  // fields.
  Store::append(root, {Store::rowText({{QStringLiteral("file"), QStringLiteral("Review/held.md")},
                                       {QStringLiteral("from"), at0917},
                                       {QStringLiteral("title"), QStringLiteral("Held")},
                                       {QStringLiteral("key"), QStringLiteral("k1")}}),
                       Store::rowText({{QStringLiteral("file"), QStringLiteral("Kept/Transcript/held.md")},
                                       {QStringLiteral("event"), QStringLiteral("settled")}})});
  std::map<QString, Store::Transcript> byName;
  for (const Store::Transcript& t : Store::transcripts(root)) byName[t.name] = t;
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName[QStringLiteral("lone.md")].to, 0);
  EXPECT_EQ(byName[QStringLiteral("lone.md")].key, std::nullopt);
  EXPECT_EQ(byName[QStringLiteral("lone.md")].title, QStringLiteral("lone"));
  EXPECT_EQ(byName[QStringLiteral("lone.md")].when, QString());
  EXPECT_EQ(byName[QStringLiteral("held.md")].to, at0917);
  EXPECT_EQ(byName[QStringLiteral("held.md")].key, QStringLiteral("k1"));
  EXPECT_EQ(byName[QStringLiteral("held.md")].title, QStringLiteral("Held"));
  // The date text is built from the row's time in the test's UTC zone: weekday, month, day, then a
  // 12-hour clock.
  EXPECT_EQ(byName[QStringLiteral("held.md")].when, QStringLiteral("Mon Jan 1, 9:17am"));
}

TEST_F(StoreTest, NotesFromADocumentAndFromAMeetingNote) {
  const QString key = QStringLiteral("conv-x");
  writeDoc(root, key, factAndFight());
  ASSERT_EQ(Store::writeNotes(root, key, QStringLiteral("n.md"), QStringLiteral("Deal talk"), QStringLiteral("Mon Jan 1, 9:17am"),
                              leaveOutFights),
            Store::NotesResult::written);  // makes Transcripts/Kept
  // The page is laid out as the title, then the date line, then each section with its bullets,
  // then "Action items" with the owner in parentheses. A rule and a count of left-out lines close
  // it. The fight bullet is gone, and its section stays because one bullet remains.
  EXPECT_EQ(TestEnv::readFile(Store::keptDir(root) + QStringLiteral("/n.md")),
            QByteArray("# Deal talk\n\nMon Jan 1, 9:17am \xC2\xB7 notes kept by Quillon. The transcript is kept for 30 days "
                       "after it was last opened, in Transcript/.\n\n## What happened\n\n- The price is 40.\n\n## Action "
                       "items\n\n- Send the proposal (Sam)\n\n---\n\n1 line left out as heated, personal or a risk to keep.\n"));

  struct Case {
    const char* what;
    QJsonObject notes;
    Store::Heated heated;
    Store::NotesResult result;
    QByteArray tail;  // how the file ends
  };
  const auto all = [](const QStringList& n) {
    std::set<int> out;
    for (int i = 0; i < n.size(); ++i) out.insert(i);
    return out;
  };
  const auto none = [](const QStringList&) { return std::set<int>{}; };
  // Each case's tail is checked with endsWith. When nothing is written, the file is absent,
  // readFile gives an empty array, and the empty tail still matches.
  const Case cases[] = {
      {"empty notes",
       {{QStringLiteral("sections"), QJsonArray{}}, {QStringLiteral("decisions"), QJsonArray{}}, {QStringLiteral("next_steps"), QJsonArray{}}},
       none, Store::NotesResult::nothingToWrite, {}},
      {"decisions as text or objects",
       {{QStringLiteral("decisions"), QJsonArray{QStringLiteral("Go"), QJsonObject{{QStringLiteral("text"), QStringLiteral("Stay")}}, 4}}},
       none, Store::NotesResult::written, "Transcript/.\n\n## Decisions\n\n- Go\n- Stay\n"},
      {"an empty owner, an empty action",
       {{QStringLiteral("next_steps"),
         QJsonArray{QJsonObject{{QStringLiteral("action"), QString()}, {QStringLiteral("owner"), QStringLiteral("Kit")}},
                    QJsonObject{{QStringLiteral("action"), QStringLiteral("Call")}, {QStringLiteral("owner"), QString()}},
                    QJsonObject{{QStringLiteral("action"), QStringLiteral("Ship")}}}}},
       [](const QStringList& n) { return n == QStringList{QStringLiteral("Call"), QStringLiteral("Ship")} ? std::set<int>{1} : std::set<int>{}; },
       Store::NotesResult::written, "## Action items\n\n- Call\n\n---\n\n1 line left out as heated, personal or a risk to keep.\n"},
      {"everything left out", factAndFight(), all, Store::NotesResult::written,
       "Transcript/.\n\n---\n\n3 lines left out as heated, personal or a risk to keep.\n"},
  };
  for (const Case& c : cases) {
    // The same target name is reused for every case, so removing it first keeps a case from seeing
    // the file the previous case left.
    QFile::remove(Store::keptDir(root) + QStringLiteral("/c.md"));
    writeDoc(root, key, c.notes);
    EXPECT_EQ(Store::writeNotes(root, key, QStringLiteral("c.md"), QStringLiteral("T"), QStringLiteral("w"), c.heated), c.result) << c.what;
    const QByteArray text = TestEnv::readFile(Store::keptDir(root) + QStringLiteral("/c.md"));
    EXPECT_TRUE(text.endsWith(c.tail)) << c.what << ": " << text.toStdString();
  }
  // A readable document with no "notes" counts as nothing to write.
  TestEnv::writeFile(Store::docPath(root, key), "{\"title\":\"no notes\"}");
  EXPECT_EQ(Store::writeNotes(root, key, QStringLiteral("d.md"), QStringLiteral("T"), QStringLiteral("w"), none),
            Store::NotesResult::nothingToWrite);
  // A truncated document cannot be parsed, and that is reported apart from empty notes, as
  // notWritten.
  TestEnv::writeFile(Store::docPath(root, key), "{\"notes\": ");
  EXPECT_EQ(Store::writeNotes(root, key, QStringLiteral("d.md"), QStringLiteral("T"), QStringLiteral("w"), none),
            Store::NotesResult::notWritten);

  // Bullets under "## Notes" and under "### Vendor call" are kept, and the latter heading comes
  // out as "##". The nested fight bullet is left out and counted. "plain text" does not appear.
  // Everything from "## Transcript" on is ignored, including its dash line.
  const QString meeting = QStringLiteral(
      "# M\n\n## Notes\n\n- Early bullet\n### Vendor call\n- Price is 40\n  - They had a fight\nplain text\n\n## "
      "Transcript\n\n**Sam:** - spoken line\n");
  ASSERT_EQ(Store::writeMeetingNotes(root, meeting, QStringLiteral("m.md"), QStringLiteral("M"), QStringLiteral("w"), leaveOutFights),
            Store::NotesResult::written);
  EXPECT_EQ(TestEnv::readFile(Store::keptDir(root) + QStringLiteral("/m.md")),
            QByteArray("# M\n\nw \xC2\xB7 notes kept by Quillon from a kept meeting; its transcript went after 30 days.\n\n## "
                       "Notes\n\n- Early bullet\n\n## Vendor call\n\n- Price is 40\n\n---\n\n1 line left out as heated, "
                       "personal or a risk to keep.\n"));
  // A meeting note with only a Transcript section gives nothing to write.
  EXPECT_EQ(Store::writeMeetingNotes(root, QStringLiteral("# M\n\n## Transcript\n"), QStringLiteral("m2.md"), QStringLiteral("M"),
                                     QStringLiteral("w"), none),
            Store::NotesResult::nothingToWrite);
}

TEST_F(StoreTest, TheBackfillWritesMissingNotesOnce) {
  QDir().mkpath(Store::transcriptDir(root));
  for (const char* name : {"has.md", "lacks.md", "keyless.md"})
    TestEnv::writeFile(Store::transcriptDir(root) + QLatin1Char('/') + QString::fromUtf8(name), "x");
  // has.md already has notes in Kept, so the backfill must leave them as they are.
  TestEnv::writeFile(Store::keptDir(root) + QStringLiteral("/has.md"), "old notes");
  Store::append(root, {Store::rowText({{QStringLiteral("file"), QStringLiteral("Kept/Transcript/has.md")}, {QStringLiteral("key"), QStringLiteral("k-has")}}),
                       Store::rowText({{QStringLiteral("file"), QStringLiteral("Kept/Transcript/lacks.md")}, {QStringLiteral("key"), QStringLiteral("k-lacks")}}),
                       Store::rowText({{QStringLiteral("file"), QStringLiteral("Kept/Transcript/keyless.md")}})});
  for (const char* key : {"k-has", "k-lacks"}) writeDoc(root, QString::fromUtf8(key), factAndFight());
  // Run twice: the second pass finds lacks.md's notes now present and adds nothing. That leaves
  // exactly one new row after the three written above.
  Store::backfillNotes(root, leaveOutFights);
  Store::backfillNotes(root, leaveOutFights);
  EXPECT_EQ(TestEnv::readFile(Store::keptDir(root) + QStringLiteral("/has.md")), QByteArray("old notes"));
  EXPECT_TRUE(TestEnv::readFile(Store::keptDir(root) + QStringLiteral("/lacks.md")).contains("Send the proposal (Sam)"));
  // A transcript whose row has no key gets no notes, since there is no document to read.
  EXPECT_FALSE(QFile::exists(Store::keptDir(root) + QStringLiteral("/keyless.md")));
  const auto rows = Store::rows(root);
  ASSERT_EQ(rows.size(), 4u);
  // The notes row gives the notes path relative to Transcripts, "Kept/lacks.md", not
  // Kept/Transcript.
  EXPECT_EQ(rows[3], (QJsonObject{{QStringLiteral("event"), QStringLiteral("notes")},
                                  {QStringLiteral("key"), QStringLiteral("k-lacks")},
                                  {QStringLiteral("notes"), QStringLiteral("Kept/lacks.md")}}));
}

TEST_F(StoreTest, AnExpiringDayIsReviewedOnceAndMarked) {
  const double t = at0917;
  // The five talks start 0, 100, 200, 300 and 400 seconds after 09:17. Kept, held and dropped
  // files therefore carry the minutes 0918, 0920 and 0922. The first talk has a keptTitle, so it
  // is recorded as a meeting and gets no transcript file.
  writeGraph(root, QJsonArray{talk(t, t + 60, lines6("meeting"), QStringLiteral("Weekly sync")),
                              talk(t + 100, t + 160, lines6("scrub"), QJsonValue::Undefined, "Scrubbed"),
                              talk(t + 200, t + 260, lines6("keep"), QJsonValue::Undefined, "Kept"),
                              talk(t + 300, t + 360, lines6("unsure"), QJsonValue::Undefined, "Held"),
                              talk(t + 400, t + 460, lines6("drop"), QJsonValue::Undefined, "Dropped")});
  // Only the kept talk has a notes document, so it alone gets notes in Kept. The dropped talk gets
  // an empty document so its removal can be checked.
  writeDoc(root, *Store::docKey(day, t + 200), factAndFight());
  const QString droppedDoc = Store::docPath(root, *Store::docKey(day, t + 400));
  TestEnv::writeFile(droppedDoc, "{}");

  // With the judge and the heated callback passed directly, the pass runs at once, not through the
  // gate.
  ASSERT_TRUE(Store::distill(root, day, byFirstLine, leaveOutFights));
  EXPECT_EQ(filesIn(Store::transcriptDir(root)),
            (QStringList{QStringLiteral("2001-01-01 0918 Scrubbed.md"), QStringLiteral("2001-01-01 0920 Kept.md")}));
  const QByteArray scrubbed = TestEnv::readFile(Store::transcriptDir(root) + QStringLiteral("/2001-01-01 0918 Scrubbed.md"));
  EXPECT_FALSE(scrubbed.contains(Talk::work()[0].text.toUtf8()));  // line 1 was private
  EXPECT_TRUE(scrubbed.contains("1 line removed as a risk to keep."));
  EXPECT_EQ(filesIn(Store::reviewDir(root)), QStringList{QStringLiteral("2001-01-01 0922 Held.md")});
  EXPECT_FALSE(QFile::exists(droppedDoc));
  EXPECT_EQ(filesIn(Store::keptDir(root)), (QStringList{QStringLiteral("2001-01-01 0920 Kept.md"), QStringLiteral("index.jsonl")}));
  const auto rows = Store::rows(root);
  ASSERT_EQ(rows.size(), 5u);
  // The meeting row records the verdict "meeting" with no reason, and the rows follow the talks'
  // order.
  EXPECT_EQ(rows[0].value(QStringLiteral("verdict")).toString(), QStringLiteral("meeting"));
  EXPECT_FALSE(rows[0].contains(QStringLiteral("reason")));
  EXPECT_EQ(rows[1].value(QStringLiteral("removed")).toInt(), 1);
  EXPECT_EQ(rows[2].value(QStringLiteral("notes")).toString(), QStringLiteral("Kept/2001-01-01 0920 Kept.md"));
  EXPECT_EQ(rows[3].value(QStringLiteral("file")).toString(), QStringLiteral("Review/2001-01-01 0922 Held.md"));
  EXPECT_EQ(rows[4].value(QStringLiteral("doc_removed")), QJsonValue(true));
  EXPECT_EQ(rows[4].value(QStringLiteral("key")).toString(), *Store::docKey(day, t + 400));
  // The marker is written once the pass succeeds, and the gate then answers ready for this day.
  EXPECT_TRUE(QFile::exists(Store::marker(root, day)));
  EXPECT_TRUE(Store::ready(root, day, true));
}

TEST_F(StoreTest, WithoutAModelTheGateHasTheRulesJudgeAndMarksTheDay) {
  FakeLanguageModel off;
  off.isAvailable = false;
  // The first and the last two context entries are left empty. The second returns a model that
  // reports itself unavailable.
  Store::setContext({nullptr, [&off] { return static_cast<LanguageModel*>(&off); }, {}, {}});
  std::vector<Line> risky = Talk::riskTalk();
  writeGraph(root, QJsonArray{talk(at0917, at0917 + 600, risky), talk(at0917 + 900, at0917 + 960, Talk::said({"hi", "ok"}))});
  // The first ask starts a pass in the background and answers false. waitFor then polls until the
  // pass has finished and marked the day.
  EXPECT_FALSE(Store::ready(root, day, true));
  ASSERT_TRUE(TestEnv::waitFor([&] { return Store::ready(root, day, true); }));
  const auto rows = Store::rows(root);
  ASSERT_EQ(rows.size(), 2u);
  // With no model, the rules judge the risky talk: it is kept scrubbed and the page loses the
  // risky token from Talk::riskTalk. The two-line talk is turned down as "under six lines", and
  // the model is never called.
  EXPECT_EQ(rows[0].value(QStringLiteral("by")).toString(), QStringLiteral("rules"));
  EXPECT_EQ(rows[0].value(QStringLiteral("verdict")).toString(), QStringLiteral("keep_scrubbed"));
  EXPECT_EQ(rows[1].value(QStringLiteral("reason")).toString(), QStringLiteral("under six lines"));
  const QByteArray page = TestEnv::readFile(Store::transcriptDir(root) + QStringLiteral("/2001-01-01 0917 Deal talk.md"));
  EXPECT_FALSE(page.contains("marlin7"));
  EXPECT_TRUE(off.requests().empty());
}

TEST_F(StoreTest, SameNamesInOneMinuteGetTheirOwnFilesAndKeepThemOnARerun) {
  // Both talks have empty titles and fall in the same minute. They are named "Conversation" and
  // "Conversation (2)".
  writeGraph(root, QJsonArray{talk(at0917 + 5, at0917 + 30, lines6("keep"), QJsonValue::Undefined, ""),
                              talk(at0917 + 40, at0917 + 55, lines6("keep"), QJsonValue::Undefined, "")});
  // distill itself does not check the marker, so the second run writes again and appends two more
  // rows. Each talk keeps the same file name as in the first run; no third or fourth name appears.
  for (int run = 0; run < 2; ++run) ASSERT_TRUE(Store::distill(root, day, byFirstLine, leaveOutFights));
  EXPECT_EQ(filesIn(Store::transcriptDir(root)), (QStringList{QStringLiteral("2001-01-01 0917 Conversation (2).md"),
                                                               QStringLiteral("2001-01-01 0917 Conversation.md")}));
  const auto rows = Store::rows(root);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].value(QStringLiteral("file")), rows[2].value(QStringLiteral("file")));
  EXPECT_EQ(rows[1].value(QStringLiteral("file")), rows[3].value(QStringLiteral("file")));
  EXPECT_NE(rows[0].value(QStringLiteral("file")), rows[1].value(QStringLiteral("file")));
}

TEST_F(StoreTest, ConversationsFromTheGraphOrTheDayLines) {
  // 10:00:00, 10:09:59 and 10:20:00 UTC, a case-only repeat among them.
  const double ten = 978343200;
  QByteArray lines;
  for (const auto& [t, text] : std::vector<std::pair<double, const char*>>{
           {ten, "Hello there"}, {ten + 1, "HELLO THERE"}, {ten + 599, "."}, {ten + 1200, "Later"}})
    lines += QJsonDocument(QJsonObject{{QStringLiteral("t"), t}, {QStringLiteral("text"), QString::fromUtf8(text)}})
                 .toJson(QJsonDocument::Compact) + "\n";
  lines += "not json\n";
  TestEnv::writeFile(root + QStringLiteral("/Transcripts/2001-01-01.jsonl"), lines);
  auto convos = Store::conversations(root, day);
  ASSERT_EQ(convos.size(), 2u);
  EXPECT_EQ(convos[0].from, ten);
  EXPECT_EQ(convos[0].to, ten + 599);
  EXPECT_EQ(convos[0].lines, (std::vector<Line>{{QStringLiteral("Unknown"), QStringLiteral("Hello there")},
                                                 {QStringLiteral("Unknown"), QStringLiteral(".")}}));
  EXPECT_EQ(convos[1].title, QStringLiteral("Conversation"));

  // A conversation whose "from" is not a number is skipped. The three-line talk comes back with
  // two lines, since " . " is dropped from graph talks.
  QJsonObject noFrom = talk(0, 1, Talk::said({"x"}));
  noFrom.insert(QStringLiteral("from"), QStringLiteral("soon"));
  writeGraph(root, QJsonArray{noFrom, talk(ten, ten + 9, Talk::said({"a", " . ", "b"}), QString()),
                              talk(ten + 10, ten + 20, Talk::said({"c"}), QStringLiteral("Sync"))});
  convos = Store::conversations(root, day);
  ASSERT_EQ(convos.size(), 2u);
  EXPECT_FALSE(convos[0].keptAsMeeting);
  EXPECT_EQ(convos[0].title, QStringLiteral("Conversation"));
  EXPECT_EQ(convos[0].lines.size(), 2u);
  EXPECT_TRUE(convos[1].keptAsMeeting);
  EXPECT_EQ(convos[1].title, QStringLiteral("Sync"));
}

TEST_F(StoreTest, TheGateStartsOnePassAtATime) {
  // A folder holding nothing answers ready at once when the flag is false.
  EXPECT_TRUE(Store::ready(TestEnv::freshDir(QStringLiteral("empty")), day, false));

  bool light = true;
  // While the first context callback returns true, the gate answers false and starts no pass.
  // Draining shows that nothing ran and nothing was created.
  Store::setContext({[&light] { return light; }, {}, {}, {}});
  EXPECT_FALSE(Store::ready(root, day, true));
  Store::drain();
  EXPECT_FALSE(QDir(Store::keptDir(root)).exists());  // no pass ran
  // An existing marker alone makes the day ready, with no pass at all.
  TestEnv::writeFile(Store::marker(root, day), "1\n");
  EXPECT_TRUE(Store::ready(root, day, true));
  QFile::remove(Store::marker(root, day));

  // Three days queued at once never ask the model at the same time; a day
  // asked twice runs once.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  FakeLanguageModel model;
  // Each call counts the calls inside at once and holds for 5 ms so that overlaps would show. It
  // then declines, and the pass still finishes and marks each day.
  model.reply = [&](const ModelRequest&) {
    if (++inside > 1) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --inside;
    return ModelReply::fail(ModelFailure::Kind::declined, QStringLiteral("busy"));
  };
  light = false;
  Store::setContext({[&light] { return light; }, [&model] { return static_cast<LanguageModel*>(&model); }, {}, {}});
  const QStringList days{QStringLiteral("2001-01-01"), QStringLiteral("2001-01-02"), QStringLiteral("2001-01-03")};
  for (const QString& d : days)
    TestEnv::writeFile(root + QStringLiteral("/Transcripts/") + d + QStringLiteral(".graph.json"),
                       QJsonDocument(QJsonObject{{QStringLiteral("conversations"),
                                                  QJsonArray{talk(at0917, at0917 + 60, Talk::work())}}})
                           .toJson());
  for (const QString& d : days) EXPECT_FALSE(Store::ready(root, d, true));
  // Asking for a day that is already queued does not queue it again: three rows, one per day, and
  // two model requests each.
  EXPECT_FALSE(Store::ready(root, days[0], true));
  Store::drain();
  for (const QString& d : days) EXPECT_TRUE(Store::ready(root, d, true));
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(model.requests().size(), 6u);  // each day: the guided read and its text fallback
  EXPECT_EQ(Store::rows(root).size(), 3u);
}

TEST_F(StoreTest, ConfidentialTalkIsHeldAndAnUnreadableListStopsThePass) {
  // The confidential range starts exactly when the talk ends. Touching that boundary is enough to
  // hold the talk for review instead of judging it.
  TestEnv::writeFile(root + QStringLiteral("/Transcripts/confidential.jsonl"),
                     QByteArray("{\"from\":") + QByteArray::number(at0917 + 600, 'f', 0) + ",\"to\":" +
                         QByteArray::number(at0917 + 900, 'f', 0) + "}\n");
  writeGraph(root, QJsonArray{talk(at0917, at0917 + 600, Talk::work())});
  // Called with no judge or callback, distill uses its own defaults. Here those defaults give the
  // unsure verdict and reason checked below.
  ASSERT_TRUE(Store::distill(root, day));
  auto rows = Store::rows(root);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].value(QStringLiteral("verdict")).toString(), QStringLiteral("unsure"));
  EXPECT_EQ(rows[0].value(QStringLiteral("lean")).toString(), QStringLiteral("keep"));  // the owner said every line
  EXPECT_TRUE(rows[0].value(QStringLiteral("reason")).toString().startsWith(QStringLiteral("confidential session; people talking")));
  EXPECT_EQ(filesIn(Store::reviewDir(root)).size(), 1u);

  const QString other = TestEnv::freshDir(QStringLiteral("unreadable"));
  // The confidential list is a folder, so it cannot be read. The pass stops before writing
  // anything, creates neither Kept nor Review, and logs one line.
  QDir().mkpath(other + QStringLiteral("/Transcripts/confidential.jsonl"));
  TestEnv::writeFile(other + QStringLiteral("/Transcripts/2001-01-01.graph.json"),
                     QJsonDocument(QJsonObject{{QStringLiteral("conversations"), QJsonArray{talk(at0917, at0917 + 60, Talk::work())}}}).toJson());
  FakeLogSink log;
  AppLog::setSink(&log);
  EXPECT_FALSE(Store::distill(other, day));
  EXPECT_FALSE(QDir(Store::keptDir(other)).exists());
  EXPECT_FALSE(QDir(Store::reviewDir(other)).exists());
  AppLog::setSink(nullptr);
  EXPECT_EQ(log.lines().filter(QStringLiteral("cannot be read")).size(), 1);
}

TEST_F(StoreTest, AFailedWriteLeavesTheDayForTheNextPassAndAMarkerThatFailsCountsAsDone) {
  writeGraph(root, QJsonArray{talk(at0917, at0917 + 60, lines6("unsure"), QJsonValue::Undefined, "Held")});
  const QString target = Store::reviewDir(root) + QStringLiteral("/2001-01-01 0917 Held.md");
  // A folder with a child sits where the held page must go, so writing it fails.
  QDir().mkpath(target + QStringLiteral("/in"));
  // On that failure the pass returns false and leaves no rows and no marker. A later pass then
  // redoes the whole day.
  EXPECT_FALSE(Store::distill(root, day, byFirstLine, leaveOutFights));
  EXPECT_TRUE(Store::rows(root).empty());
  EXPECT_FALSE(QFile::exists(Store::marker(root, day)));
  QDir(target).removeRecursively();
  // With the folder removed, the rerun records the held talk once.
  EXPECT_TRUE(Store::distill(root, day, byFirstLine, leaveOutFights));
  EXPECT_EQ(Store::rows(root).size(), 1u);

  const QString second = QStringLiteral("2001-01-02");
  TestEnv::writeFile(root + QStringLiteral("/Transcripts/2001-01-02.graph.json"),
                     QJsonDocument(QJsonObject{{QStringLiteral("conversations"), QJsonArray{talk(at0917 + 86400, at0917 + 86460, Talk::work())}}}).toJson());
  // The marker path is a non-empty folder, so the marker cannot be written.
  QDir().mkpath(Store::marker(root, second) + QStringLiteral("/in"));
  FakeLogSink log;
  AppLog::setSink(&log);
  EXPECT_FALSE(Store::ready(root, second, true));
  Store::drain();
  // Even so, the day answers ready after the pass, and one row was added. The failure is logged
  // once.
  EXPECT_TRUE(Store::ready(root, second, true));
  EXPECT_EQ(Store::rows(root).size(), 2u);
  AppLog::setSink(nullptr);
  EXPECT_EQ(log.lines().filter(QStringLiteral("its marker could not be written")).size(), 1);
}

TEST_F(StoreTest, ReviewFilesSettleByTheirLastLeanAfterFourteenDays) {
  const double born = 1.0e9;
  std::map<QString, double> births;
  // Births are looked up by file name alone. A name missing from the map returns nullopt, as for
  // unborn.md.
  auto birth = [&births](const QString& path) -> std::optional<double> {
    const auto b = births.find(path.section(QLatin1Char('/'), -1));
    if (b == births.end()) return std::nullopt;
    return b->second;
  };
  auto review = [&](const char* name, std::optional<double> at) {
    TestEnv::writeFile(Store::reviewDir(root) + QLatin1Char('/') + QString::fromUtf8(name), "page");
    if (at) births[QString::fromUtf8(name)] = *at;
  };
  auto leanRow = [](const char* name, const char* lean, const char* key) {
    QJsonObject row{{QStringLiteral("file"), QStringLiteral("Review/") + QString::fromUtf8(name)}, {QStringLiteral("lean"), QString::fromUtf8(lean)}};
    if (key) row.insert(QStringLiteral("key"), QString::fromUtf8(key));
    return Store::rowText(row);
  };
  review("keep.md", born);
  review("drop.md", born);
  // young.md is born 8 days later, so at born+20 days it is 12 days old.
  review("young.md", born + 8 * 86400);
  review("nolean.md", born);
  review("scrubbed.md", born);
  review("twice.md", born);
  review("clash.md", born);
  review("unborn.md", std::nullopt);
  TestEnv::writeFile(Store::docPath(root, QStringLiteral("k-drop")), "{}");
  TestEnv::writeFile(Store::transcriptDir(root) + QStringLiteral("/clash.md"), "kept before");
  // twice.md has two lean rows, and its last lean, drop, wins. clash.md leans keep, but a
  // Transcript file of that name already exists. nolean.md has no row at all.
  Store::append(root, {leanRow("keep.md", "keep", "k-keep"), leanRow("drop.md", "drop", "k-drop"),
                       leanRow("young.md", "keep", nullptr), leanRow("scrubbed.md", "keep_scrubbed", nullptr),
                       leanRow("twice.md", "keep", nullptr), leanRow("twice.md", "drop", nullptr),
                       leanRow("clash.md", "keep", nullptr), leanRow("unborn.md", "keep", nullptr)});
  // Counting the rows first lets only the rows added by settling be checked.
  const size_t before = Store::rows(root).size();

  // Files of age 14 days or more with a lean are acted on. keep and keep_scrubbed move to
  // Transcript with the verdict "keep". drop deletes the file and its key's document. clash,
  // nolean, unborn and young stay, and the existing clash.md is unchanged.
  Store::settleReview(root, born + 20 * 86400, birth);
  EXPECT_EQ(filesIn(Store::reviewDir(root)),
            (QStringList{QStringLiteral("clash.md"), QStringLiteral("nolean.md"), QStringLiteral("unborn.md"), QStringLiteral("young.md")}));
  EXPECT_EQ(filesIn(Store::transcriptDir(root)),
            (QStringList{QStringLiteral("clash.md"), QStringLiteral("keep.md"), QStringLiteral("scrubbed.md")}));
  EXPECT_EQ(TestEnv::readFile(Store::transcriptDir(root) + QStringLiteral("/clash.md")), QByteArray("kept before"));
  EXPECT_FALSE(QFile::exists(Store::docPath(root, QStringLiteral("k-drop"))));
  const std::vector<QJsonObject> after = Store::rows(root);
  const std::vector<QJsonObject> added(after.begin() + static_cast<long>(before), after.end());
  std::map<QString, QJsonObject> byFile;
  for (const QJsonObject& r : added) byFile[r.value(QStringLiteral("file")).toString()] = r;
  ASSERT_EQ(added.size(), 4u);
  EXPECT_EQ(byFile[QStringLiteral("Kept/Transcript/keep.md")],
            (QJsonObject{{QStringLiteral("event"), QStringLiteral("settled")}, {QStringLiteral("file"), QStringLiteral("Kept/Transcript/keep.md")},
                         {QStringLiteral("key"), QStringLiteral("k-keep")}, {QStringLiteral("verdict"), QStringLiteral("keep")}}));
  // The settled drop row keeps the Review path and carries no key, though its lean row had one.
  EXPECT_EQ(byFile[QStringLiteral("Review/drop.md")],
            (QJsonObject{{QStringLiteral("event"), QStringLiteral("settled")}, {QStringLiteral("file"), QStringLiteral("Review/drop.md")},
                         {QStringLiteral("verdict"), QStringLiteral("drop")}}));
  EXPECT_EQ(byFile[QStringLiteral("Review/twice.md")].value(QStringLiteral("verdict")).toString(), QStringLiteral("drop"));
  EXPECT_EQ(byFile[QStringLiteral("Kept/Transcript/scrubbed.md")].value(QStringLiteral("verdict")).toString(), QStringLiteral("keep"));

  // Thirteen days after its birth a file stays.
  Store::settleReview(root, born + 8 * 86400 + 13 * 86400, birth);
  EXPECT_TRUE(QFile::exists(Store::reviewDir(root) + QStringLiteral("/young.md")));
}
