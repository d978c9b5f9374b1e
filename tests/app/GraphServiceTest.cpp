// The day graph's voices queue as the Always-On beat drives it: the voice
// beat, the confirm runs, and the room naming from the recording's tail.
#include "app/GraphService.h"
#include "core/PrivateWorkDir.h"
#include "core/Settings.h"
#include "daygraph/GraphFixture.h"
#include "daygraph/SpeechFixture.h"
#include "daygraph/Turns.h"
#include "platform/log/FakeLogSink.h"

#include <cmath>

using namespace DayGraph;

namespace {
// A successful answer with no turns, speakers or names, for tests that only count which script
// runs were started.
const QByteArray okAnswer = R"({"ok":true,"turns":[],"speakers":{},"names":{},"threshold":0.8})";

// Adds settings, a recording ffmpeg hook, a DayMemory on the fixture clock and a log sink to
// GraphTest. The service is built lazily, so a test can change context and then reset the service
// to get a fresh one that uses the changed values.
class GraphServiceTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    settings = std::make_unique<UserDefaults>(TestEnv::freshDir("settings") + "/settings.json");
    context.settings = settings.get();
    // Every ffmpeg argument list is kept before the real ffmpeg runs, so room-naming tests can
    // compare the exact cut arguments.
    context.ffmpeg = [this](const QStringList& args) {
      ffmpegRuns.push_back(args);
      return DayMemory::ffmpeg(args);
    };
    memory = std::make_unique<DayMemory>(clock);
    memory->setSupportDir(TestEnv::freshDir("support"));
    memory->setRoot(root);
    AppLog::setSink(&log);
  }
  void TearDown() override {
    // The service goes first, while the sink is still set; then pending day-file writes are
    // flushed before the fixture directories are left.
    service.reset();
    AppLog::setSink(nullptr);
    memory->flushIO();
  }
  GraphService& graph() {
    if (!service)
      service = std::make_unique<GraphService>(context, [this](std::vector<Change> changes) {
        memory->applyBackfill(std::move(changes));
        ++applied;
      });
    return *service;
  }
  void beat() {
    graph().voiceBeat(root);
    // A failed ASSERT here only leaves this helper, not the calling test body.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !graph().upkeep().busy(); }, 60000));
  }
  // The script runs whose first argument is (or is not) one of the modes.
  QStringList segmentRuns() const {
    QStringList out;
    for (const QJsonObject& r : runs())
      if (const QString a = r["argv"].toArray().first().toString(); !a.startsWith("--")) out << QFileInfo(a).fileName();
    return out;
  }
  QList<QStringList> modeRuns() const {
    QList<QStringList> out;
    for (const QJsonObject& r : runs()) {
      QStringList argv;
      for (const QJsonValue& v : r["argv"].toArray()) argv << v.toString();
      // value(0) yields an empty string for an empty argv, so such a run never counts as a mode
      // run.
      if (argv.value(0).startsWith("--")) out << argv;
    }
    return out;
  }
  // Real AAC audio of `seconds`, named for its start.
  QString audio(double start, double seconds) {
    const QString path = root + "/" + DayMemory::segmentName(start) + ".aac";
    // ffmpeg's lavfi anullsrc input makes silent 16 kHz mono audio, written as ADTS AAC; the file
    // name carries the start, which the service reads back.
    EXPECT_EQ(DayMemory::ffmpeg({"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono",
                                 "-t", QString::number(seconds), "-c:a", "aac", "-f", "adts", path}),
              0);
    return path;
  }
  // A line at t with text and both optional fields empty.
  static DayLine roomLine(double t) { return {t, "words", std::nullopt, std::nullopt}; }

  std::unique_ptr<UserDefaults> settings;
  std::unique_ptr<DayMemory> memory;
  std::unique_ptr<GraphService> service;
  std::vector<QStringList> ffmpegRuns;
  FakeLogSink log;
  int applied = 0;
};
}  // namespace

TEST_F(GraphServiceTest, TheBeatCatchesUpOnPastSegmentsSixAtATimeAndRepairsPastDaysOnce) {
  answer(okAnswer);
  const double now = clock.now();
  QStringList past;
  // Eight segments hourly from nine days back, i from 0 to 7, so the first beat can take only part
  // of them.
  for (int i = 0; i < 8; ++i) past << QFileInfo(segment(DayMemory::segmentName(now - 9 * 86400.0 + i * 3600) + ".aac")).fileName();
  segment(DayMemory::segmentName(now - 11 * 86400.0) + ".aac");  // too old ever to be heard
  const QString open = QFileInfo(segment(DayMemory::segmentName(now - 600) + ".aac")).fileName();

  beat();
  // A batch of six takes the oldest first and leaves the two newest; the segment from 600 s ago is
  // the open one and is skipped.
  EXPECT_EQ(segmentRuns(), past.mid(0, 6)) << "the oldest six; today's only segment is still being recorded";
  const QString cacheDir = diarizeCacheDir(root);
  QList<QStringList> expected;
  // The day repair renames each of the nine past days, newest first, then strengthens and renames
  // the current day.
  for (int k = 1; k <= 9; ++k) expected << QStringList{"--rename-day", cacheDir, DayMemory::dayName(now - k * 86400.0)};
  expected << QStringList{"--strengthen-day", cacheDir, "2026-01-01"} << QStringList{"--rename-day", cacheDir, "2026-01-01"};
  EXPECT_EQ(modeRuns(), expected);
  EXPECT_TRUE(settings->boolForKey(driftDoneKey));
  EXPECT_EQ(log.lines().filter("drifted voice repair"), QStringList{"Quillon: drifted voice repair moved 0 lines off "});

  // Advancing 600 s stays within the hour, so no strengthening runs again, and the done flag in
  // settings blocks a second nine-day pass.
  clock.advance(600);
  beat();
  EXPECT_EQ(segmentRuns(), past) << "the other two on the next beat";
  EXPECT_EQ(modeRuns(), expected) << "no second nine-day pass, no strengthening within the hour";
  EXPECT_EQ(log.lines().filter("drifted voice repair").size(), 1);
  EXPECT_FALSE(segmentRuns().contains(open));
}

// Every script answer fails to parse. Calling the beat twice in a row drops the second call. A
// failed closed segment from today is retried on every beat, while a failed past one is tried only
// once per service.
TEST_F(GraphServiceTest, ABeatAskedForWhileOneIsQueuedIsDroppedAndFailedPastSegmentsWaitForANewService) {
  answer("not json");
  segment("2026-01-01_09-00-00.aac");  // closed: tried on every beat
  segment("2026-01-01_10-00-00.aac");
  segment("2025-12-30_09-00-00.aac");  // past: tried once per service
  graph().voiceBeat(root);
  graph().voiceBeat(root);
  ASSERT_TRUE(TestEnv::waitFor([&] { return !graph().upkeep().busy(); }, 60000));
  // 10:00 is the newest segment and therefore still open, so it never runs; today's closed segment
  // comes before the past day's.
  EXPECT_EQ(segmentRuns(), (QStringList{"2026-01-01_09-00-00.aac", "2025-12-30_09-00-00.aac"}));
  beat();
  EXPECT_EQ(segmentRuns(), (QStringList{"2026-01-01_09-00-00.aac", "2025-12-30_09-00-00.aac", "2026-01-01_09-00-00.aac"}));

  service.reset();
  beat();
  EXPECT_EQ(segmentRuns().count("2025-12-30_09-00-00.aac"), 2) << "a new service tries it again";
}

// The cached answer gives speaker S1 two turns: 0–60 s and 3600–3660 s. The day file has lines at
// nine+30 and ten+30. The second line, nine+3630 s, lies inside the cached turn. Yet it falls
// after the open 10:00 segment began, so only the first line is named.
TEST_F(GraphServiceTest, TheBeatWritesResolvedSpeakersIntoTheDayFileUpToTheOpenSegment) {
  const double nine = utcAt(2026, 1, 1, 9, 0), ten = utcAt(2026, 1, 1, 10, 0);
  segment("2026-01-01_09-00-00.aac");
  segment("2026-01-01_10-00-00.aac");
  cache("2026-01-01_09-00-00",
        answerOf({{"S1", {1, 0}}}, {{"S1", 0, 60}, {"S1", 3600, 3660}}, {{"S1", "Nora Quint"}}));
  ASSERT_TRUE(DayMemory::writeJSONL({roomLine(nine + 30), roomLine(ten + 30)}, root + "/Transcripts/2026-01-01.jsonl"));
  beat();
  ASSERT_TRUE(TestEnv::waitFor([&] { return applied == 1; }));
  // Flushed first so the backfill write has reached disk before the day file is read.
  memory->flushIO();
  const auto lines = *DayMemory::readDayFile(root + "/Transcripts/2026-01-01.jsonl");
  EXPECT_EQ(lines[0].who, QStringLiteral("Nora Quint"));
  EXPECT_EQ(lines[1].who, std::nullopt) << "stamped after the open segment began";
}

TEST_F(GraphServiceTest, ConfirmRenamesTheDayOnlyAfterTheScriptSaysOkAndAlwaysAnswers) {
  const QString cacheDir = diarizeCacheDir(root);
  // value_or(true) makes a callback that never came fail the EXPECT_FALSE checks; the EXPECT_TRUE
  // checks already fail through the wait.
  const auto confirm = [&] {
    std::optional<bool> done;
    graph().upkeep().confirmVoice("First Last", "2026-01-01_10-00-00.aac", "S2", root, [&](bool ok) { done = ok; });
    EXPECT_TRUE(TestEnv::waitFor([&] { return done.has_value(); }, 60000));
    return done.value_or(true);
  };
  answer(R"({"ok":true})");
  EXPECT_TRUE(confirm());
  // The confirm run gets the name, the cached JSON of that segment and the speaker; only an ok
  // answer is followed by a rename of that segment's day.
  const QList<QStringList> confirmed{{"--confirm", "First Last", cacheDir + "/2026-01-01_10-00-00.json", "S2"},
                                     {"--rename-day", cacheDir, "2026-01-01"}};
  EXPECT_EQ(modeRuns(), confirmed);

  answer(R"({"ok":false})");
  EXPECT_FALSE(confirm());
  // The refused confirm is the third mode run, and no rename follows it.
  EXPECT_EQ(modeRuns().size(), 3) << "no rename after a refusal";

  // Past its limit the run is killed, and the queue goes on.
  context.scriptLimit = 1;
  // Reset so the next confirm is made by a service built from the changed context.
  service.reset();
  TestEnv::writeFile(engine + "/sleep", "60");
  EXPECT_FALSE(confirm());
  QFile::remove(engine + "/sleep");
  answer(R"({"ok":true})");
  EXPECT_TRUE(confirm());

  // An engine directory that does not exist, so the script cannot start, yet confirm still calls
  // back, with false.
  context.engine = root + "/no-engine";
  service.reset();
  EXPECT_FALSE(confirm()) << "a script that cannot run";
}

TEST_F(GraphServiceTest, ConfirmSafeHandsEachSourceAsAnArgumentAndAnswersNotOkOnSilence) {
  answer("");
  const QStringList srcs{"2026-01-01_10-00-00.aac/S1", "2026-01-01_11-00-00.aac/S 2"};
  // Empty output counts as a not-ok answer. Each source goes in as its own argument, so the one
  // with a space stays whole.
  EXPECT_EQ(graph().upkeep().confirmSafe("First Last", srcs, root), (QJsonObject{{"ok", false}}));
  const QJsonObject run = runs().at(0);
  EXPECT_EQ(run["argv"].toArray(), QJsonArray({"--confirm-safe", "First Last", diarizeCacheDir(root), srcs[0], srcs[1]}));
  EXPECT_EQ(run["bytecode"], "1");
  answer(R"({"ok":true,"learned":false,"why":"no"})");
  EXPECT_EQ(graph().upkeep().confirmSafe("First Last", srcs, root)["why"], "no");
}

TEST_F(GraphServiceTest, RoomNamingCutsTheTailAroundTheLinesAndAlwaysAnswersARunItStarted) {
  const double now = clock.now();
  const QString five = audio(now - 300, 300);
  // One S1 turn spanning 0–38 s of the cut, with a name for S1.
  answer(R"({"ok":true,"turns":[{"speaker":"S1","start":0,"end":38}],"speakers":{"S1":{"embedding":[1,0],"duration":38}},"names":{"S1":"Nora Quint"},"threshold":0.8})");
  const auto name = [&](std::vector<DayLine> lines) {
    std::optional<std::map<double, QString>> got;
    graph().nameRoomNow(root, lines, [&](std::map<double, QString> names) { got = std::move(names); });
    EXPECT_TRUE(TestEnv::waitFor([&] { return got.has_value(); }, 60000));
    return got.value_or(std::map<double, QString>{});
  };
  const auto tail = [](const QStringList& args) { return args.mid(args.indexOf("-ss"), 4).join(' '); };

  // The lines sit at offsets 270 and 290 in the 300 s segment. The cut starts 8 s before the
  // first, at 262, and runs to the segment's end: 38 s, which the single turn covers, so both
  // lines get the name.
  const std::map<double, QString> named = name({roomLine(now - 30), roomLine(now - 10)});
  ASSERT_EQ(ffmpegRuns.size(), 1u);
  EXPECT_EQ(ffmpegRuns[0], (QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", five, "-ss",
                                        "262.00", "-t", "38.00", "-ac", "1", "-ar", "16000", ffmpegRuns[0].last()}));
  EXPECT_EQ(named, (std::map<double, QString>{{now - 30, "Nora Quint"}, {now - 10, "Nora Quint"}}));

  name({roomLine(now - 250), roomLine(now - 100)});
  // Offsets 50 and 200: the cut again starts 8 s before the first line, and its length stops at
  // 120 s.
  EXPECT_EQ(tail(ffmpegRuns.back()), "-ss 42.00 -t 120.00");

  // No lines, or a run already on: nothing, and no answer.
  bool called = false;
  // Empty lines: the callback is never called.
  graph().nameRoomNow(root, {}, [&](auto) { called = true; });
  TestEnv::writeFile(engine + "/sleep", "60");
  context.liveLimit = 1;
  // With the live limit at 1 s and the engine told to sleep, a fresh service's first naming run is
  // killed and answers with no names. The second request, made while that run is on, is dropped
  // without an answer.
  service.reset();
  std::optional<std::map<double, QString>> first;
  graph().nameRoomNow(root, {roomLine(now - 10)}, [&](auto names) { first = names; });
  graph().nameRoomNow(root, {roomLine(now - 10)}, [&](auto) { called = true; });
  ASSERT_TRUE(TestEnv::waitFor([&] { return first.has_value(); }, 60000));
  EXPECT_TRUE(first->empty()) << "the hung script was killed at its limit and gave no names";
  EXPECT_FALSE(called);
  QFile::remove(engine + "/sleep");

  // A segment begun 4 s ago is too short to cut.
  const size_t cuts = ffmpegRuns.size();
  audio(now - 4, 4);
  EXPECT_TRUE(name({roomLine(now - 1)}).empty());
  EXPECT_EQ(ffmpegRuns.size(), cuts);

  // No live work directory is left behind in either the runtime or the temp base.
  for (const QString& base : {PrivateWorkDir::runtimeBase(), QDir::tempPath()})
    EXPECT_TRUE(QDir(base).entryList({"quillon-live*"}, QDir::AllEntries | QDir::Hidden).isEmpty()) << base.toStdString();
}

TEST_F(GraphServiceTest, RoomLinesSpokenByAKnownVoiceAreNamedWithItsLetterInTheDayFile) {
  using namespace Speech;
  // The real engine in the source tree with synthesized speech; slower, so the naming wait below
  // is 90 s.
  context.engine = QStringLiteral(QUILLON_SOURCE_DIR "/engine");
  const QString work = TestEnv::freshDir("speech");
  // Earlier today: A then B, assembled into the day's letters.
  join({say(work, "a1", low, "Welcome back, we will start with the numbers for this month."),
        say(work, "b1", high, "Before that, could you say when the new office opens?")},
       root + "/2026-01-01_09-00-00.aac");
  // Earlier today's segment gives the day its two voice letters, A for the low voice and B for the
  // high one.
  ASSERT_EQ(turns(root, "2026-01-01", context, false, false).voices, QStringList({"Voice A", "Voice B"}));

  // The recording in progress: A, then B for its last seconds.
  const QString a2 = say(work, "a2", low, "The design team moves first, and everyone else follows in April.");
  const QString b2 = say(work, "b2", high, "Thank you. Who moves to the new office first, and when is that?");
  // Flooring makes the segment name's whole-second start match the audio. For example, with now at
  // 1000.7 and clips of 4.2 and 3.1 s, start is floor(993.4) = 993, and the audio ends about 0.3 s
  // before now.
  const double start = std::floor(clock.now() - lengthOf(a2) - lengthOf(b2));  // a name holds whole seconds
  join({a2, b2}, root + "/" + DayMemory::segmentName(start) + ".aac");
  // Each line is stamped 0.5 s before its clip ends, so it falls inside that speaker's turn.
  const double bSaid = start + lengthOf(a2) + lengthOf(b2) - 0.5;  // a line stamped as B finishes
  const double aSaid = start + lengthOf(a2) - 0.5;
  ASSERT_TRUE(DayMemory::writeJSONL({roomLine(aSaid), roomLine(bSaid)}, root + "/Transcripts/2026-01-01.jsonl"));

  std::optional<std::map<double, QString>> got;
  graph().nameRoomNow(root, {roomLine(aSaid), roomLine(bSaid)}, [&](std::map<double, QString> names) {
    // The names go into the day memory, as the application applies them, before the test marks
    // them received.
    memory->applyRoomNames(names);
    got = std::move(names);
  });
  ASSERT_TRUE(TestEnv::waitFor([&] { return got.has_value(); }, 90000));
  memory->flushIO();
  const auto lines = *DayMemory::readDayFile(root + "/Transcripts/2026-01-01.jsonl");
  EXPECT_EQ(lines[0].who, QStringLiteral("Voice A"));
  EXPECT_EQ(lines[1].who, QStringLiteral("Voice B"));
}
