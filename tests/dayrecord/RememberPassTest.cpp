// The Remember pass of a real day record: lines heard through ingest,
// batches read in the background by a fake model, notes filed on disk.
#include "DayRecordFixture.h"
#include "dayrecord/DeferredRemember.h"
#include "platform/log/FakeLogSink.h"
#include "platform/model/FakeLanguageModel.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <future>

namespace {

ModelReply itemsReply(std::initializer_list<std::pair<const char*, const char*>> items) {
  QString json = QStringLiteral("{\"items\":[");
  QStringList parts;
  for (const auto& [kind, text] : items)
    parts << QStringLiteral("{\"kind\":\"%1\",\"text\":\"%2\"}").arg(QString::fromUtf8(kind), QString::fromUtf8(text));
  // The JSON is assembled by string formatting, so the kinds and texts passed in go into it as
  // they stand.
  return ModelReply::answer(json + parts.join(QLatin1Char(',')) + QStringLiteral("]}"));
}

// A model whose answers wait until the test lets them go.
struct Gate {
  std::promise<void> open;
  // A shared future lets several copies of a reply lambda wait on the same release. `release` may
  // be called only once, because a promise's value can be set only once.
  std::shared_future<void> opened = open.get_future().share();
  void release() { open.set_value(); }
};
}  // namespace

class RememberPassTest : public DayRecordTest {
 protected:
  void SetUp() override {
    DayRecordTest::SetUp();
    memory->model = model;
    // The recorder counts as light while `onBattery` is true, so tests switch battery state by
    // setting that field.
    memory->lightRecorderActive = [this] { return onBattery; };
    AppLog::setSink(&log);
  }
  void TearDown() override {
    AppLog::setSink(nullptr);
    DayRecordTest::TearDown();
  }
  bool say(const QString& text, double at) {
    // The clock moves forward to `at` but never back.
    clock.setNow(std::max(clock.now(), at));
    return memory->ingest(text, at, you, false);
  }
  void settle() {
    // Settling waits up to 20 s until no batch is being read and no waiting lines are being
    // drained. It then runs the IO queue and pending events so callbacks posted back are applied.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !memory->extracting && !memory->drainingWaiting; }, 20000));
    memory->flushIO();
    QCoreApplication::processEvents();
  }
  std::vector<RememberNote> notesOf(const QString& day) const {
    return DayMemory::readJSONL<RememberNote>(memory->rememberLog(day));
  }
  std::vector<DayLine> waiting() const { return DayMemory::readJSONL<DayLine>(memory->rememberWaitingPath()); }
  QStringList charger() const { return log.lines().filter(QStringLiteral("on the charger")); }

  std::shared_ptr<FakeLanguageModel> model = std::make_shared<FakeLanguageModel>();
  bool onBattery = false;
  FakeLogSink log;
  const double t0 = utcAt(2026, 11, 18, 14, 0, 0);
};

TEST_F(RememberPassTest, BatchesStartOnANoteToSelfOrEnoughText) {
  // An ordinary line only joins the pending batch.
  ASSERT_TRUE(say(QStringLiteral("I remember when we went to Rome"), t0));
  EXPECT_FALSE(memory->extracting);
  EXPECT_EQ(memory->pending.size(), 1u);

  // A note-to-self phrase starts a batch at once, taking both pending lines with it. The prompt
  // marks the trigger line with "▸".
  ASSERT_TRUE(say(QStringLiteral("Remember to call the dentist at 2pm"), t0 + 10));
  EXPECT_TRUE(memory->extracting);
  EXPECT_TRUE(memory->pending.empty());
  settle();
  ASSERT_EQ(model->requests().size(), 1u);
  EXPECT_TRUE(model->requests()[0].prompt.endsWith(
      QStringLiteral("[2pm] I remember when we went to Rome\n\u25B8 [2pm] Remember to call the dentist at 2pm")));

  // 4999 characters are one short of the threshold, and the single "b" brings the pending text to
  // 5000, which starts a batch.
  ASSERT_TRUE(say(QString(4999, QLatin1Char('a')), t0 + 20));
  EXPECT_FALSE(memory->extracting);
  ASSERT_TRUE(say(QStringLiteral("b"), t0 + 21));
  EXPECT_TRUE(memory->extracting);
  settle();
  EXPECT_EQ(model->requests().size(), 2u);
  // The second batch sees the last lines of the first as context.
  EXPECT_TRUE(model->requests()[1].prompt.contains(QStringLiteral("Earlier, for context only")));

  memory->extractNow();  // nothing waits
  EXPECT_FALSE(memory->extracting);
  EXPECT_EQ(model->requests().size(), 2u);
}

TEST_F(RememberPassTest, OneBatchAtATime) {
  Gate gate;
  // Every read blocks until the gate opens, which keeps the first batch in flight.
  model->reply = [f = gate.opened](const ModelRequest&) {
    f.wait();
    return ModelReply::answer(QStringLiteral("{\"items\":[]}"));
  };
  ASSERT_TRUE(say(QStringLiteral("Remember to book the car service"), t0));
  ASSERT_TRUE(memory->extracting);
  // This line arrives during the read and stays pending. `extractNow` does not start a second
  // batch while one runs.
  ASSERT_TRUE(say(QStringLiteral("Note to self: renew the parking permit"), t0 + 5));
  memory->extractNow();
  EXPECT_EQ(memory->pending.size(), 1u);
  gate.release();
  settle();
  EXPECT_EQ(model->requests().size(), 1u);
  EXPECT_EQ(memory->pending.size(), 1u);  // waits for the next batch
  memory->extractNow();
  settle();
  EXPECT_EQ(model->requests().size(), 2u);
}

TEST_F(RememberPassTest, ModelNotesAreFiledUnlessForgottenDuringTheRead) {
  model->reply = [](const ModelRequest&) { return itemsReply({{"todo", "Call the dentist about the filling"}}); };
  ASSERT_TRUE(say(QStringLiteral("Remember to call the dentist about the filling"), t0));
  settle();
  auto notes = notesOf(QStringLiteral("2026-11-18"));
  ASSERT_EQ(notes.size(), 1u);
  // A model note records "on-device model" as its source and quotes the line it came from.
  EXPECT_EQ(notes[0], (RememberNote{t0, t0, t0, QStringLiteral("todo"), QStringLiteral("Call the dentist about the filling"),
                                    QStringLiteral("on-device model"),
                                    QStringLiteral("Remember to call the dentist about the filling")}));
  EXPECT_EQ(memory->todayNotes, notes);
  EXPECT_TRUE(TestEnv::readFile(memory->rememberMD(QStringLiteral("2026-11-18")))
                  .contains("- [ ] Call the dentist about the filling (2pm)"));

  Gate gate;
  model->reply = [f = gate.opened](const ModelRequest&) {
    f.wait();
    return itemsReply({{"todo", "Pick up the dry cleaning on the way"}});
  };
  ASSERT_TRUE(say(QStringLiteral("Remind me to pick up the dry cleaning"), t0 + 600));
  ASSERT_TRUE(memory->extracting);
  // The forgotten span covers the line read in this batch, so the model's answer for it is
  // discarded rather than filed.
  memory->forget(t0 + 590, t0 + 610);
  gate.release();
  settle();
  EXPECT_EQ(notesOf(QStringLiteral("2026-11-18")).size(), 1u);
  EXPECT_EQ(memory->todayNotes.size(), 1u);
}

TEST_F(RememberPassTest, WithoutAnAnswerTheKeywordLinesAreFiledInTheBatchEndsDay) {
  model->isAvailable = false;
  const double late = utcAt(2026, 11, 18, 23, 59, 50);
  // The two lines fall 20 s apart on either side of midnight. The single keyword note takes `from`
  // from the first line and `t` from the trigger, and it is filed under the 19th, the day the
  // batch ends.
  ASSERT_TRUE(say(QStringLiteral("I'll send the floor plan tonight."), late));
  ASSERT_TRUE(say(QStringLiteral("Remember to call the bank"), late + 20));
  settle();
  EXPECT_TRUE(model->requests().empty());
  EXPECT_TRUE(notesOf(QStringLiteral("2026-11-18")).empty());
  const auto notes = notesOf(QStringLiteral("2026-11-19"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].via, QStringLiteral("keywords"));
  EXPECT_EQ(notes[0].t, late + 20);
  EXPECT_EQ(notes[0].from, late);
  EXPECT_EQ(memory->todayNotes, notes);
  EXPECT_TRUE(TestEnv::readFile(memory->rememberMD(QStringLiteral("2026-11-19")))
                  .contains("by phrase matching"));
}

TEST_F(RememberPassTest, OnBatteryLinesWaitAndExtractNowReadsOnlyPending) {
  onBattery = true;
  ASSERT_TRUE(say(QStringLiteral("We need to pick the tiles"), t0));
  // On battery, even a trigger line is parked in the waiting file instead of being read.
  ASSERT_TRUE(say(QStringLiteral("Remember to order the blue tile"), t0 + 10));
  EXPECT_FALSE(memory->extracting);
  EXPECT_EQ(memory->rememberWaiting, 2);
  memory->flushIO();
  EXPECT_EQ(waiting().size(), 2u);
  EXPECT_TRUE(model->requests().empty());

  ASSERT_TRUE(say(QStringLiteral("And the grout colour"), t0 + 20));
  // `extractNow` reads only the pending line. The two parked lines stay in the waiting file and do
  // not reach the prompt.
  memory->extractNow();  // read now, even on battery
  settle();
  ASSERT_EQ(model->requests().size(), 1u);
  EXPECT_TRUE(model->requests()[0].prompt.endsWith(QStringLiteral("[2pm] And the grout colour")));
  EXPECT_FALSE(model->requests()[0].prompt.contains(QStringLiteral("blue tile")));
  EXPECT_EQ(waiting().size(), 2u);

  memory->tick(t0 + 100);  // still on battery: nothing
  QCoreApplication::processEvents();
  // Ticks on battery do not even count the waiting lines.
  EXPECT_FALSE(memory->rememberWaitingCounted);
}

TEST_F(RememberPassTest, OnTheChargerWaitingLinesAreReadABatchAtATime) {
  onBattery = true;
  for (double at : {0.0, 100.0, 700.0}) ASSERT_TRUE(say(QStringLiteral("Line at %1 about the kitchen").arg(at), t0 + at));
  ASSERT_TRUE(say(QStringLiteral("Remember to measure the kitchen"), t0 + 710));
  // Forgetting the line at t0+100 also removes it from the waiting file, and the count is taken
  // again afterwards.
  memory->forget(t0 + 99, t0 + 101);  // forgotten while it waits: gone from the disk too
  settle();  // and the waiting count is taken again
  const std::vector<DayLine> parked = waiting();
  ASSERT_EQ(parked.size(), 3u);
  EXPECT_TRUE(std::none_of(parked.begin(), parked.end(), [](const DayLine& l) { return l.text.contains(QStringLiteral("100")); }));
  onBattery = false;

  const double now = t0 + 800;
  // The first tick on the charger only counts the waiting lines. A later tick starts reading them.
  memory->tick(now);  // the first call only counts
  settle();
  EXPECT_EQ(memory->rememberWaiting, 3);
  EXPECT_TRUE(model->requests().empty());

  memory->tick(now);
  settle();
  ASSERT_EQ(model->requests().size(), 1u);
  // The first batch holds only the line at t0. The next line is 700 s later, outside the 600 s
  // window.
  EXPECT_TRUE(model->requests()[0].prompt.endsWith(QStringLiteral("[2pm] Line at 0 about the kitchen")));
  EXPECT_EQ(charger(), QStringList{QStringLiteral(
                           "Quillon: Remember: on the charger, reading 1 line(s) that waited on battery; 2 still waiting")});
  EXPECT_EQ(memory->rememberWaiting, 2);
  EXPECT_EQ(waiting().size(), 2u);

  // Charger batches need a gap of at least 15 s: the tick 14 s later starts nothing, and the tick
  // 15 s later does.
  memory->tick(now + 14);  // too soon
  settle();
  EXPECT_EQ(model->requests().size(), 1u);
  memory->tick(now + 15);
  settle();
  ASSERT_EQ(model->requests().size(), 2u);
  EXPECT_TRUE(model->requests()[1].prompt.endsWith(
      QStringLiteral("New:\n[2:11pm] Line at 700 about the kitchen\n[2:11pm] Remember to measure the kitchen")));
  EXPECT_EQ(memory->rememberWaiting, 0);
  // Once every waiting line has been read, the waiting file is deleted.
  EXPECT_FALSE(QFileInfo::exists(memory->rememberWaitingPath()));
}

TEST_F(RememberPassTest, ABatchReadWhenTheRecordDiesIsStillWaitingAfterARestart) {
  onBattery = true;
  ASSERT_TRUE(say(QStringLiteral("Remember to call the plumber"), t0));
  memory->flushIO();
  onBattery = false;
  Gate gate;
  model->reply = [f = gate.opened](const ModelRequest&) {
    f.wait();
    return itemsReply({{"todo", "Call the plumber about the leak"}});
  };
  memory->tick(t0 + 100);
  settle();
  memory->tick(t0 + 100);
  ASSERT_TRUE(TestEnv::waitFor([&] { return memory->extracting; }));
  // The record is destroyed mid-read, and the answer released afterwards is never filed.
  memory.reset();  // quit while the model reads
  gate.release();

  auto again = std::make_unique<DayMemory>(clock);
  again->model = model;
  again->setRoot(root);
  // The fresh record over the same root still sees the line waiting, because it was not removed
  // before the read finished. Its first tick only counts, and its second tick reads and files the
  // note.
  again->tick(t0 + 200);
  ASSERT_TRUE(TestEnv::waitFor([&] { return !again->drainingWaiting; }));
  EXPECT_EQ(again->rememberWaiting, 1);
  EXPECT_TRUE(DayMemory::readJSONL<RememberNote>(again->rememberLog(QStringLiteral("2026-11-18"))).empty());
  again->tick(t0 + 200);
  ASSERT_TRUE(TestEnv::waitFor([&] { return !again->drainingWaiting && !again->extracting; }, 20000));
  again->flushIO();
  EXPECT_EQ(DayMemory::readJSONL<RememberNote>(again->rememberLog(QStringLiteral("2026-11-18"))).size(), 1u);
  EXPECT_FALSE(QFileInfo::exists(again->rememberWaitingPath()));
  // Handing the new record back to the fixture gives TearDown a memory to close.
  memory = std::move(again);
}

TEST(DeferredRemember, NextBatch) {
  // Times below 1000 belong to day "d1" and the rest to "d2", so 1001 crosses midnight.
  const auto day = [](double t) { return t < 1000 ? QStringLiteral("d1") : QStringLiteral("d2"); };
  const auto lines = [](std::initializer_list<std::pair<double, int>> spec) {
    std::vector<DayLine> out;
    for (const auto& [t, chars] : spec) out.push_back({t, QString(chars, QLatin1Char('w'))});
    return out;
  };
  struct Case {
    const char* name;
    std::vector<DayLine> lines;
    int batch;
  };
  const Case cases[] = {
      {"nothing waits", {}, 0},
      {"within ten minutes", lines({{0, 10}, {300, 10}, {599, 10}, {600, 10}}), 3},
      {"never over midnight", lines({{900, 10}, {950, 10}, {1001, 10}}), 2},
      {"within 5000 characters", lines({{0, 2000}, {1, 3000}, {2, 1}}), 2},
      {"one long line alone", lines({{0, 6000}, {1, 10}}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(DeferredRemember::nextBatch(c.lines, 600, 5000, day), c.batch) << c.name;

  const std::vector<DayLine> waiting{{1.5, QStringLiteral("kept")}, {2, QStringLiteral("forgotten")},
                                     {3, QStringLiteral("confidential")}, {4, QStringLiteral("edited")}};
  const std::vector<DayLine> dayFile{{1.5, QStringLiteral("kept")}, {3, QStringLiteral("confidential")},
                                     {4, QStringLiteral("edited later")}};
  // A waiting line is kept only if the day file still has it with the same time and text and the
  // predicate does not flag its time. Here "forgotten" is gone from the day file, time 3 is
  // flagged, and "edited" no longer matches the day file's text.
  const auto kept = DeferredRemember::stillThere(waiting, dayFile, [](double t) { return t == 3; });
  EXPECT_EQ(kept, (std::vector<DayLine>{{1.5, QStringLiteral("kept")}}));
}

TEST(DictationSelftest, PassesAndCatchesAClosedWindow) {
  std::vector<std::pair<bool, QString>> checks;
  const auto collect = [&](bool ok, const QString& name) { checks.emplace_back(ok, name); };
  // The self-test reports four named checks through the callback.
  DayMemory::dictationKeptSelftest(collect);
  ASSERT_EQ(checks.size(), 4u);
  for (const auto& [ok, name] : checks) EXPECT_TRUE(ok) << name.toStdString();
  EXPECT_EQ(checks[2].second, QStringLiteral("\"What did I just say?\" still has the dictation"));

  checks.clear();
  // With the window closed before the line, the first three checks fail and only the fourth still
  // passes.
  DayMemory::dictationKeptSelftest(collect, -1);  // the window closed before the line
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_FALSE(checks[0].first);
  EXPECT_FALSE(checks[1].first);  // the line went to the Remember pass
  EXPECT_FALSE(checks[2].first);
  EXPECT_TRUE(checks[3].first);
}
