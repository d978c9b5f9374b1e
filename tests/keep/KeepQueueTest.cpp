// The keep queue on a temporary recordings folder with a fake clock: its
// files, the order it keeps in, retries and the failed list, and keeps of
// spans with the real ffmpeg on generated segments.
#include "core/Json.h"
#include "dayrecord/ToneFiles.h"
#include "keep/KeepQueue.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

using Span = KeepQueue::Span;
using Outcome = KeepQueue::Outcome;

namespace {
// 2026-11-06 10:00am in New York.
const double base = static_cast<double>(QDateTime(QDate(2026, 11, 6), QTime(15, 0), QTimeZone::utc()).toSecsSinceEpoch());

// notBefore 0 leaves the item due at once, since the fixture clock is well past it.
KeepItem item(const char* id, double from, double to, const char* kind = "manual", double notBefore = 0) {
  KeepItem i;
  i.id = QString::fromLatin1(id);
  i.from = from;
  i.to = to;
  i.kind = QString::fromLatin1(kind);
  i.notBefore = notBefore;
  return i;
}

// A missing, unreadable or non-array file gives an empty list, and entries KeepItem::fromJson
// rejects are skipped, so reading state never fails the helper.
std::vector<KeepItem> itemsIn(const QString& path) {
  std::vector<KeepItem> out;
  for (const QJsonValue& v : QJsonDocument::fromJson(TestEnv::readFile(path)).array())
    if (const auto i = KeepItem::fromJson(v.toObject())) out.push_back(*i);
  return out;
}

QStringList ids(const std::vector<KeepItem>& items) {
  QStringList out;
  for (const KeepItem& i : items) out << i.id;
  return out;
}

// Each test gets a fresh recordings root, a fixed time zone and a fake clock two hours after base,
// so items spanning base are already past when queued.
class KeepQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue.root = root;
    // Titles of every keep in order; onKeptCall is recorded apart, and the manual keep is expected
    // never to fire it.
    queue.onKept = [this](const QString& title) { kept << title; };
    queue.onKeptCall = [this](const QString& title, double seconds, double end) {
      keptCalls.push_back({title, seconds, end});
    };
  }
  // Tests point the log at a FakeLogSink local to their body, which is gone by TearDown; clearing
  // the sink keeps later logging off it.
  void TearDown() override { AppLog::setSink(nullptr); }

  std::vector<KeepItem> pending() const { return itemsIn(KeepQueue::pendingPath(root)); }
  std::vector<KeepItem> failed() const { return itemsIn(KeepQueue::failedPath(root)); }
  // The index is split on newlines; the empty piece after the final newline and any undecodable
  // line are skipped.
  std::vector<QJsonObject> rows() const {
    std::vector<QJsonObject> out;
    for (const QByteArray& line : TestEnv::readFile(root + QStringLiteral("/Meetings/index.jsonl")).split('\n'))
      if (const auto row = Json::decodeObject(line)) out.push_back(*row);
    return out;
  }
  // One tick, and its keep reported back on the main thread.
  void tickDone() {
    // tick only starts the keep; the wait polls until busy() clears, with a long limit because
    // keeps run the real ffmpeg.
    queue.tick();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !queue.busy(); }, 120000));
  }
  // Waits for the callback; if none arrives the result is a failed one reading "no answer", so the
  // test fails on its checks rather than on an empty optional.
  KeepQueue::Result keepNow(KeepQueue::Request request) {
    std::optional<KeepQueue::Result> result;
    queue.keepPieces(std::move(request), [&](KeepQueue::Result r) { result = r; });
    EXPECT_TRUE(TestEnv::waitFor([&] { return result.has_value(); }, 120000));
    return result.value_or(KeepQueue::Result{Outcome::failed, QStringLiteral("no answer")});
  }
  KeepQueue::Request request(double from, double to, const char* kind) const {
    KeepQueue::Request r;
    r.from = from;
    r.to = to;
    r.root = root;
    r.kind = QString::fromLatin1(kind);
    return r;
  }

  // Members are built in declaration order: the zone is set before anything reads time, and clock
  // exists before queue, which is constructed from it.
  TestEnv::ScopedZone zone{"America/New_York"};
  QString root = TestEnv::freshDir(QStringLiteral("rec"));
  FakeClock clock{base + 7200};
  KeepQueue queue{clock};
  QStringList kept;
  struct KeptCall {
    QString title;
    double seconds, end;
  };
  std::vector<KeptCall> keptCalls;
};
}  // namespace

TEST(KeepPieces, TheSpanIsCutAroundWhatIsKeptAndShortPiecesFall) {
  struct Case {
    double from, to;
    std::vector<Span> kept, pieces;
  };
  // A kept span wholly outside leaves the span whole; kept spans past either end are clipped,
  // leaving 20-60; leftovers of 3, 2 and 3 seconds fall below the 5-second floor, as does the
  // whole 4-second span.
  const Case cases[] = {
      {0, 600, {{0, 600}}, {}},
      {0, 3600, {{1200, 1800}}, {{0, 1200}, {1800, 3600}}},
      {0, 600, {{2000, 3000}}, {{0, 600}}},
      {0, 4, {}, {}},
      {0, 100, {{3, 50}, {52, 97}}, {}},  // what is left is under 5 s each
      {0, 100, {{-10, 20}, {60, 200}}, {{20, 60}}},
  };
  for (const Case& c : cases) EXPECT_EQ(KeepQueue::pieces(c.from, c.to, c.kept), c.pieces) << c.from << "-" << c.to;

  // Overlap decides: pieces ending before 36000 or starting after 38700 are out, one crossing the
  // start and one wholly inside are in, and with no event every piece counts as in.
  const Span event{36000, 38700};
  EXPECT_FALSE(KeepQueue::pieceInEvent(34817, 35533, event));
  EXPECT_FALSE(KeepQueue::pieceInEvent(38801, 40300, event));
  EXPECT_TRUE(KeepQueue::pieceInEvent(35934, 38286, event));
  EXPECT_TRUE(KeepQueue::pieceInEvent(38286, 38328, event));
  EXPECT_TRUE(KeepQueue::pieceInEvent(0, 10, std::nullopt));
}

TEST_F(KeepQueueTest, AnItemIsQueuedOnceAndWhatCannotBeQueuedIsRefused) {
  KeepItem first = item("call-1", base, base + 600, "call");
  first.apps = QStringList{QStringLiteral("Zoom")};
  first.event = QStringLiteral("TEST sync");
  ASSERT_TRUE(queue.add(first, root));
  const QByteArray bytes = TestEnv::readFile(KeepQueue::pendingPath(root));
  // The pending file is a JSON array whose items begin with id, then from.
  EXPECT_TRUE(bytes.startsWith(R"([{"id":"call-1","from":)")) << bytes.constData();
  EXPECT_FALSE(bytes.contains("eventFrom")) << "an absent optional is left out";
  // 0x0077 covers every group and other permission bit in Qt's scheme, so Meetings must be open to
  // its owner alone.
  EXPECT_EQ(QFileInfo(root + QStringLiteral("/Meetings")).permissions() & 0x0077, 0);

  KeepItem again = first;
  again.to = base + 900;
  // Adding an id already queued returns true but changes nothing: the file keeps its first bytes
  // and the first end.
  EXPECT_TRUE(queue.add(again, root));
  EXPECT_EQ(TestEnv::readFile(KeepQueue::pendingPath(root)), bytes);
  EXPECT_EQ(pending(), std::vector<KeepItem>{first});

  // Keep now grows its item in place.
  ASSERT_TRUE(queue.upsert(item("manual-1", base, base + 60), root));
  // upsert replaces by id in place, so manual-1 stays second and takes the later end.
  ASSERT_TRUE(queue.upsert(item("manual-1", base, base + 120), root));
  EXPECT_EQ(ids(pending()), (QStringList{"call-1", "manual-1"}));
  EXPECT_EQ(pending().back().to, base + 120);

  const QString fresh = TestEnv::freshDir();
  // Refused: no root, a zero-length span and a reversed span; none of these creates the Meetings
  // folder.
  EXPECT_FALSE(queue.add(item("a", base, base + 60), QString()));
  EXPECT_FALSE(queue.add(item("a", base, base), fresh));
  EXPECT_FALSE(queue.upsert(item("a", base + 60, base), fresh));
  EXPECT_FALSE(QFileInfo::exists(fresh + QStringLiteral("/Meetings")));
}

TEST_F(KeepQueueTest, APendingFileThatDoesNotReadIsNeverReplacedAndPausesCleanup) {
  ASSERT_TRUE(queue.add(item("a", base, base + 60), root));
  // A pending item's span is protected from cleanup.
  EXPECT_EQ(queue.protectedSpans(root), (std::vector<Span>{{base, base + 60}}));

  TestEnv::writeFile(KeepQueue::pendingPath(root), "not json");
  FakeLogSink log;
  AppLog::setSink(&log);
  // With bad JSON in the file, add and upsert fail rather than start a new list, protectedSpans
  // gives nullopt rather than an empty list, and a tick starts nothing.
  EXPECT_FALSE(queue.add(item("b", base, base + 60), root));
  EXPECT_FALSE(queue.upsert(item("b", base, base + 60), root));
  EXPECT_EQ(queue.protectedSpans(root), std::nullopt);
  queue.tick();
  EXPECT_FALSE(queue.busy());
  EXPECT_EQ(TestEnv::readFile(KeepQueue::pendingPath(root)), QByteArray("not json"));
  EXPECT_TRUE(log.lines().contains(QStringLiteral("Quillon: keep queue ") + KeepQueue::pendingPath(root) +
                                   QStringLiteral(" is unreadable; cleanup is paused until it reads")));
}

TEST_F(KeepQueueTest, ASwitchedOffKindIsDroppedForGoodAndOtherKindsStay) {
  // Both switches read false, so call and calendar items are discarded on tick without a keep,
  // while manual and work items stay queued in their order.
  queue.callsEnabled = [] { return false; };
  queue.calendarEnabled = [] { return false; };
  for (const KeepItem& i : {item("call-1", base, base + 600, "call"), item("cal-1", base + 100, base + 700, "calendar"),
                            item("manual-1", base + 200, base + 800, "manual"), item("work-1", base + 300, base + 900, "work")})
    ASSERT_TRUE(queue.add(i, root));
  queue.tick();
  queue.tick();
  EXPECT_FALSE(queue.busy());
  EXPECT_EQ(ids(pending()), (QStringList{"manual-1", "work-1"}));
  // Dropping writes no index row and reports no keep.
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(kept.isEmpty());
}

TEST_F(KeepQueueTest, TheEarliestDueItemIsKeptFirstAndALaterOneWaits) {
  ASSERT_TRUE(queue.add(item("manual-2000", base + 2000, base + 2100), root));
  ASSERT_TRUE(queue.add(item("manual-1000", base + 1000, base + 1100), root));
  // manual-500 starts earliest, but its notBefore is one second ahead of the clock, so among due
  // items manual-1000, added later than manual-2000, goes first.
  ASSERT_TRUE(queue.add(item("manual-500", base + 500, base + 600, "manual", clock.now() + 1), root));
  tickDone();
  // The kept item leaves the file and the others keep the order they were added in.
  EXPECT_EQ(ids(pending()), (QStringList{"manual-2000", "manual-500"}));
  ASSERT_EQ(rows().size(), 1u);
  // Times in a row are whole seconds written as a string.
  EXPECT_EQ(rows()[0].value("from").toString(), QString::number(static_cast<qint64>(base + 1000)));
  EXPECT_FALSE(rows()[0].contains("kind")) << "only a call's row says what it was";
  // A manual keep with nothing else to name it is titled Conversation, and only calls reach
  // onKeptCall.
  EXPECT_EQ(kept, QStringList{"Conversation"});
  EXPECT_TRUE(keptCalls.empty());
}

TEST_F(KeepQueueTest, ACallWaitsForItsAudioAndThenForTheSafetyNet) {
  // The encoder wrote the segment holding the call's end a moment ago.
  const QString segment = root + QLatin1Char('/') + DayMemory::segmentName(base) + QStringLiteral(".aac");
  TestEnv::writeFile(segment, QByteArray(4096, 'x'));
  clock.setNow(base + 130);
  // Modified at base+121 with the clock at base+130, so the segment holding the call's end is
  // still being written.
  ToneFiles::setModified(segment, base + 121);
  KeepItem call = item("call-1", base, base + 120, "call");
  call.apps = QStringList{QStringLiteral("Zoom")};
  ASSERT_TRUE(queue.add(call, root));
  struct Asked {
    double from, to;
    QString root;
    bool keptAlready;
  };
  std::vector<Asked> asked;
  queue.setReconcile([&](double from, double to, const QString& at) {
    asked.push_back({from, to, at, QFileInfo::exists(at + QStringLiteral("/Meetings/index.jsonl"))});
  });

  // The tick defers rather than fails: attempts stays 0, notBefore moves to now + 60, and the
  // reconcile hook is not called.
  tickDone();
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0].attempts, 0);
  EXPECT_EQ(pending()[0].notBefore, base + 190);
  EXPECT_TRUE(asked.empty());

  // A minute on the segment is done (a later one began); the net goes first.
  QFile::remove(segment);
  // At base+190 the segment is gone and the item is due; the hook gets the item's own from, to and
  // root while index.jsonl is still absent.
  clock.setNow(base + 190);
  tickDone();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].from, base);
  EXPECT_EQ(asked[0].to, base + 120);
  EXPECT_EQ(asked[0].root, root);
  EXPECT_FALSE(asked[0].keptAlready);
  EXPECT_TRUE(pending().empty());
  ASSERT_EQ(rows().size(), 1u);
  // Call rows carry kind "call", and the title is the app's name followed by call.
  EXPECT_EQ(rows()[0].value("kind").toString(), "call");
  EXPECT_EQ(kept, QStringList{"Zoom call"});
  ASSERT_EQ(keptCalls.size(), 1u);
  EXPECT_EQ(keptCalls[0].title, "Zoom call");
  // seconds is to minus from (120), and end is the item's to.
  EXPECT_EQ(keptCalls[0].seconds, 120);
  EXPECT_EQ(keptCalls[0].end, base + 120);
}

TEST_F(KeepQueueTest, SixFailuresMoveTheItemToTheFailedListWhereItsAudioStaysProtected) {
  // Not audio: ffmpeg cannot cut it.
  const QString segment = root + QLatin1Char('/') + DayMemory::segmentName(base - 10) + QStringLiteral(".aac");
  TestEnv::writeFile(segment, QByteArray(4096, 'x'));
  ToneFiles::setModified(segment, base + 130);
  ASSERT_TRUE(queue.add(item("manual-1", base, base + 120), root));
  FakeLogSink log;
  AppLog::setSink(&log);
  // Each of the first five failures adds one attempt, records the error and pushes notBefore two
  // minutes out; a tick one minute later finds nothing due.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    tickDone();
    ASSERT_EQ(pending().size(), 1u) << attempt;
    const KeepItem now = pending()[0];
    EXPECT_EQ(now.attempts, attempt);
    EXPECT_TRUE(now.lastError.value_or(QString()).startsWith(QStringLiteral("ffmpeg could not cut "))) << attempt;
    EXPECT_EQ(now.notBefore, clock.now() + 120);
    clock.advance(60);
    queue.tick();  // not due yet
    EXPECT_FALSE(queue.busy());
    clock.advance(60);
  }
  // The sixth failure moves the item from pending to failed.json with attempts 6 and logs one line
  // naming the count and the last error.
  tickDone();
  EXPECT_TRUE(pending().empty());
  ASSERT_EQ(failed().size(), 1u);
  EXPECT_EQ(failed()[0].attempts, 6);
  EXPECT_EQ(log.lines().filter(QRegularExpression(
                "^Quillon: keep manual-1 failed 6 times \\(ffmpeg could not cut .*\\); kept in Meetings/failed.json "
                "with its audio protected$")).size(),
            1)
      << log.lines().join('\n').toStdString();
  EXPECT_TRUE(kept.isEmpty());

  // A failed item stays protected until thirty days after its end; one second past that it is not.
  EXPECT_EQ(queue.protectedSpans(root), (std::vector<Span>{{base, base + 120}}));
  clock.setNow(base + 120 + 30 * 86400.0 + 1);
  EXPECT_EQ(queue.protectedSpans(root), std::vector<Span>{});
  // Back at the fixture time, an index row whose span covers the failed item's span also ends its
  // protection.
  clock.setNow(base + 7200);
  TestEnv::writeFile(root + QStringLiteral("/Meetings/index.jsonl"),
                     QStringLiteral("{\"day\":\"2026-11-06\",\"from\":\"%1\",\"to\":\"%2\",\"title\":\"t\"}\n")
                         .arg(static_cast<qint64>(base - 60)).arg(static_cast<qint64>(base + 200)).toUtf8());
  EXPECT_EQ(queue.protectedSpans(root), std::vector<Span>{});
}

TEST_F(KeepQueueTest, AFailedListThatCannotBeReadKeepsTheItemPendingTwoMinutesOn) {
  const QString segment = root + QLatin1Char('/') + DayMemory::segmentName(base - 10) + QStringLiteral(".aac");
  TestEnv::writeFile(segment, QByteArray(4096, 'x'));
  ToneFiles::setModified(segment, base + 130);
  KeepItem tired = item("manual-1", base, base + 120);
  // Starting at five attempts, the next failure is the sixth.
  tired.attempts = 5;
  ASSERT_TRUE(queue.add(tired, root));
  // A directory at the failed path, so the failed list can be neither read nor written.
  ASSERT_TRUE(QDir().mkpath(KeepQueue::failedPath(root)));
  // The move fails, so the item stays pending with attempts 6 and retries two minutes on; the
  // directory stays empty, and protectedSpans gives nullopt as for an unreadable pending file.
  tickDone();
  ASSERT_EQ(pending().size(), 1u);
  EXPECT_EQ(pending()[0].attempts, 6);
  EXPECT_EQ(pending()[0].notBefore, clock.now() + 120);
  EXPECT_TRUE(QFileInfo(KeepQueue::failedPath(root)).isDir());
  EXPECT_TRUE(QDir(KeepQueue::failedPath(root)).isEmpty());
  EXPECT_EQ(queue.protectedSpans(root), std::nullopt);
}

TEST_F(KeepQueueTest, CallsAreTitledByTheirAppOrTheirEventAndTheirRowsSayCall) {
  // 150 seconds of generated audio from base, so ffmpeg can cut both calls.
  ToneFiles::segment(root, base, 150);
  // The event hook answers only for spans starting at base+70 or later, so the first call has no
  // event and the second has one.
  queue.meetingEvent = [](double from, double) -> std::optional<KeepQueue::Event> {
    if (from < base + 70) return std::nullopt;
    return KeepQueue::Event{QStringLiteral("TEST Weekly sync"), base + 60, base + 600};
  };
  KeepItem plain = item("call-a", base, base + 60, "call");
  KeepItem named = item("call-b", base + 70, base + 140, "call");
  plain.apps = named.apps = QStringList{QStringLiteral("Zoom")};
  ASSERT_TRUE(queue.add(plain, root));
  ASSERT_TRUE(queue.add(named, root));
  tickDone();
  tickDone();
  // Without an event a call takes its app title, with one the event's title; both rows say call,
  // and each keep writes one .aac into Saved.
  EXPECT_EQ(kept, (QStringList{"Zoom call", "TEST Weekly sync"}));
  ASSERT_EQ(rows().size(), 2u);
  for (const QJsonObject& row : rows()) EXPECT_EQ(row.value("kind").toString(), "call");
  EXPECT_EQ(QDir(root + QStringLiteral("/Saved")).entryList({QStringLiteral("*.aac")}, QDir::Files).size(), 2);
  EXPECT_TRUE(pending().empty());
}

TEST_F(KeepQueueTest, ASpanAroundAKeptMeetingBecomesTwoAndOnlyThePieceInTheEventTakesItsTitle) {
  ToneFiles::segment(root, base, 150);
  // Keeps base+60 to base+90 first, so the later meeting span must be cut around it.
  ASSERT_EQ(keepNow(request(base + 60, base + 90, "manual")).outcome, Outcome::kept);

  KeepQueue::Request meeting = request(base, base + 150, "calendar");
  meeting.event = QStringLiteral("TEST Review");
  // The span less the kept 60-90 leaves pieces 0-60 and 90-150 from base; only the second overlaps
  // the event starting at base+100, so only it takes the event's title, and the result's title is
  // Conversation, as the first piece's is.
  meeting.eventSpan = Span{base + 100, base + 900};
  EXPECT_EQ(keepNow(meeting), (KeepQueue::Result{Outcome::kept, QStringLiteral("Conversation")}));
  ASSERT_EQ(rows().size(), 3u);
  EXPECT_EQ(rows()[1].value("title").toString(), "Conversation") << "the piece before the event";
  EXPECT_EQ(rows()[2].value("title").toString(), "TEST Review");
  // Calendar rows carry no kind, unlike call rows.
  for (const QJsonObject& row : rows()) EXPECT_FALSE(row.contains("kind"));
  // The same request again finds the whole span kept and is a skip.
  EXPECT_EQ(keepNow(meeting).outcome, Outcome::skip);
}

TEST_F(KeepQueueTest, TwoKeepsOfOneSpanAskedAtOnceKeepItOnce) {
  ToneFiles::segment(root, base, 150);
  std::vector<KeepQueue::Result> results;
  // Both requests go out before either finishes; the first to report keeps, the second skips, and
  // one row is written.
  for (int i = 0; i < 2; ++i) queue.keepPieces(request(base, base + 120, "manual"), [&](KeepQueue::Result r) { results.push_back(r); });
  ASSERT_TRUE(TestEnv::waitFor([&] { return results.size() == 2; }, 120000));
  EXPECT_EQ(results[0].outcome, Outcome::kept);
  EXPECT_EQ(results[1].outcome, Outcome::skip);
  EXPECT_EQ(rows().size(), 1u);
}
