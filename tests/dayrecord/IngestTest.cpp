/*
 * Drives DayMemory::ingest and the calls around it (tick, noteDictating, goOffRecord and the
 * spoken forget) against a record that the fixture builds over a fresh root. The fixture swaps in
 * a counting Remember pass and a recording attention sink, and answers the owner-said question
 * from micCarries. This lets each test see which lines reach the day file, the transcript, the
 * live feed, the state file, the pending buffer and the attention watch. Most tests set the fake
 * clock, call ingest, then call flushIO before reading any file, because the files are only read
 * after that flush.
 */
#include "DayRecordFixture.h"
#include "core/Json.h"
#include "core/JsonLines.h"
#include "core/Settings.h"

#include <QDir>
#include <QJsonArray>
#include <QFileInfo>
#include <QJsonArray>

namespace {
// Stands in for the Remember pass with two counters. Tests can then assert when extraction starts
// (by size, by a note to self, or by an idle tick) and how many ticks drained waiting work,
// without doing either.
struct CountingRemember : RememberPass {
  int extracts = 0;
  int drains = 0;
  void extractPending(DayMemory&, bool) override { ++extracts; }
  void drainWaiting(DayMemory&, double) override { ++drains; }
};

// Keeps the text of each considered line and the title and detail of each notice, in arrival
// order. The context lines and the flag are dropped.
struct RecordingAttention : AttentionSink {
  std::vector<QString> considered;
  std::vector<std::pair<QString, QString>> notices;
  void consider(const QString& text, const std::vector<DayLine>&) override { considered.push_back(text); }
  void notice(const QString& title, const QString& detail, bool) override { notices.emplace_back(title, detail); }
};

// Speaker values passed as ingest's who: a far-side speaker, and no speaker at all for room audio.
// The owner's value `you` comes from the fixture.
const std::optional<QString> otherSide = QStringLiteral("Other side");
const std::optional<QString> room = std::nullopt;
}  // namespace

class IngestTest : public DayRecordTest {
 protected:
  // The case table calls SetUp again for each case, so this must leave a fresh record each time.
  // The lambda reads micCarries when it is called, so a test can flip it partway through.
  void SetUp() override {
    DayRecordTest::SetUp();
    memory->remember = &remember;
    memory->attention = &attention;
    // ownerSaid is asked whether the microphone carried a phrase. Returning false lets a test
    // model audio the owner did not speak, and setting it to null later means no command is obeyed
    // at all.
    memory->ownerSaid = [this](double, const QString&) { return micCarries; };
  }
  QString liveFeed(const QString& day) const { return memory->liveFile(day); }
  // The decoded object is dereferenced without a check, so this is only called after flushIO has
  // written a valid state file.
  QJsonObject state() const { return *Json::decodeObject(TestEnv::readFile(memory->stateFile())); }
  std::vector<QString> textsOf(const QString& day) const {
    std::vector<QString> out;
    for (const DayLine& l : linesOf(day)) out.push_back(l.text);
    return out;
  }

  CountingRemember remember;
  RecordingAttention attention;
  bool micCarries = true;  // what the level book says of each phrase
  const QString day = QStringLiteral("2026-11-18");
  // The times in these tests are offsets in seconds from this instant on the fixture's day.
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
};

// Leading spaces and the trailing newline are trimmed before storing. The owner is written as
// "You" in the day file but as "ME:" in the live feed. pendingChars counts the trimmed text: 25
// characters here.
TEST_F(IngestTest, OrdinaryLineReachesAllFourFiles) {
  clock.setNow(ten + 5.5);
  EXPECT_TRUE(memory->ingest(QStringLiteral("  Hello there, how are you?\n"), ten + 5.25, you, false));
  memory->flushIO();

  // The day file's t keeps two decimals, so ten + 5.25 is written with its ".25" and no further
  // digits.
  EXPECT_EQ(TestEnv::readFile(dayFile(day)), QByteArray(R"({"t":)") + QByteArray::number(ten + 5.25, 'f', 2) +
                                                  R"(,"text":"Hello there, how are you?","who":"You"})" "\n");
  EXPECT_TRUE(QString::fromUtf8(TestEnv::readFile(memory->transcriptMD(day)))
                  .contains(QStringLiteral("**10am**  You: Hello there, how are you?")));

  const auto rows = JsonLines::read(liveFeed(day));
  ASSERT_EQ(rows.size(), 1u);
  // The id keeps three decimals after "ao-", so ten + 5.25 becomes an id ending in ".250".
  EXPECT_EQ(rows[0].value(QStringLiteral("id")).toString(), QStringLiteral("ao-") + QString::number(ten + 5.25, 'f', 3));
  EXPECT_EQ(rows[0].value(QStringLiteral("line")).toString(), QStringLiteral("ME: Hello there, how are you?"));
  // endEpochMs is the line's own time in milliseconds. arrivedEpochMs on the next line comes from
  // the clock, 250 ms later here.
  EXPECT_EQ(rows[0].value(QStringLiteral("endEpochMs")).toDouble(), (ten + 5.25) * 1000);
  EXPECT_EQ(rows[0].value(QStringLiteral("arrivedEpochMs")).toDouble(), (ten + 5.5) * 1000);
  EXPECT_FALSE(rows[0].contains(QStringLiteral("retag")));

  // After the first line, the state names the day, the transcript path, the Remember file under
  // root for that day and lastLineAt. It has an empty forgotten list and no offRecordSince key
  // while on the record.
  const QJsonObject s = state();
  EXPECT_EQ(s.value(QStringLiteral("day")).toString(), day);
  EXPECT_EQ(s.value(QStringLiteral("transcript")).toString(), dayFile(day));
  EXPECT_EQ(s.value(QStringLiteral("remember")).toString(), root + QStringLiteral("/Remember/2026-11-18.jsonl"));
  EXPECT_EQ(s.value(QStringLiteral("lastLineAt")).toDouble(), ten + 5.25);
  EXPECT_TRUE(s.value(QStringLiteral("forgotten")).toArray().isEmpty());
  EXPECT_FALSE(s.contains(QStringLiteral("offRecordSince")));

  EXPECT_EQ(memory->pending.size(), 1u);
  EXPECT_EQ(memory->pendingChars, 25);
  EXPECT_EQ(attention.considered, std::vector<QString>{QStringLiteral("Hello there, how are you?")});
}

// The clock is already past midnight, but the line's own time picks its day, so nothing is created
// for the next day.
TEST_F(IngestTest, LineJustBeforeMidnightStaysInItsDay) {
  clock.setNow(utcAt(2026, 11, 19, 0, 0, 1));  // the queue runs after midnight
  EXPECT_TRUE(memory->ingest(QStringLiteral("last words of the day"), utcAt(2026, 11, 18, 23, 59, 59.5), room, false));
  memory->flushIO();
  EXPECT_EQ(textsOf(day), std::vector<QString>{QStringLiteral("last words of the day")});
  EXPECT_FALSE(QFileInfo::exists(dayFile(QStringLiteral("2026-11-19"))));
  EXPECT_EQ(JsonLines::read(liveFeed(day)).size(), 1u);
  EXPECT_FALSE(QFileInfo::exists(liveFeed(QStringLiteral("2026-11-19"))));
}

TEST_F(IngestTest, OffTheRecordUntilBackOn) {
  clock.setNow(ten + 30);
  // The phrase itself is not stored, and the stretch starts 15 s before it: a line at ten + 30
  // gives offRecordSince = ten + 15.
  EXPECT_FALSE(memory->ingest(QStringLiteral("Okay, this part is off the record."), ten + 30, you, false));
  ASSERT_TRUE(memory->offRecordSince);
  EXPECT_EQ(*memory->offRecordSince, ten + 15);
  memory->flushIO();
  EXPECT_EQ(state().value(QStringLiteral("offRecordSince")).toDouble(), ten + 15);

  // While off the record, no line is stored, whoever speaks.
  EXPECT_FALSE(memory->ingest(QStringLiteral("the secret plan"), ten + 60, you, false));
  EXPECT_FALSE(memory->ingest(QStringLiteral("the other side talks"), ten + 61, otherSide, false));
  // The far side cannot end the stretch either.
  EXPECT_FALSE(memory->ingest(QStringLiteral("We're back on the record."), ten + 90, otherSide, false));
  EXPECT_TRUE(memory->offRecordSince);
  // A layered copy of the words changes nothing.
  EXPECT_FALSE(memory->ingest(QStringLiteral("back on the record"), ten + 100, you, true));
  EXPECT_TRUE(memory->offRecordSince);

  clock.setNow(ten + 180);
  // Only the owner's own, unlayered line ends the stretch. Its forgotten span runs from ten + 15
  // to ten + 180.
  EXPECT_FALSE(memory->ingest(QStringLiteral("All right, we're back on the record."), ten + 180, you, false));
  EXPECT_FALSE(memory->offRecordSince);
  EXPECT_EQ(memory->lastBackOnRecordAt, ten + 180);
  ASSERT_EQ(memory->forgotten.size(), 1u);
  EXPECT_EQ(memory->forgotten[0], (DayMemory::Span{ten + 15, ten + 180}));
  // A guard after the span still drops the line at ten + 183 but lets the one at ten + 187
  // through.
  EXPECT_FALSE(memory->ingest(QStringLiteral("within the forget guard"), ten + 183, you, false));
  EXPECT_TRUE(memory->ingest(QStringLiteral("after the guard"), ten + 187, you, false));
  // A late layered "off the record" does not reopen the stretch just closed.
  EXPECT_FALSE(memory->ingest(QStringLiteral("off the record"), ten + 170, you, true));
  EXPECT_FALSE(memory->offRecordSince);
  // "back on the record" while on the record is an ordinary line.
  EXPECT_TRUE(memory->ingest(QStringLiteral("back on the record"), ten + 190, you, false));
  memory->flushIO();
  // Of every line said from ten + 30 on, only the two after the guard reach the day file.
  EXPECT_EQ(textsOf(day), (std::vector<QString>{QStringLiteral("after the guard"), QStringLiteral("back on the record")}));
}

// Each command phrase said by the far side or by a named speaker is stored as an ordinary line and
// changes no state. That gives 1 earlier line plus 3 phrases × 2 speakers = 7 lines.
TEST_F(IngestTest, CommandsFromTheFarSideAreStoredNotObeyed) {
  int keeps = 0;
  // Counts keep commands, which must stay at 0 here.
  memory->onKeepNow = [&](double, bool) { ++keeps; };
  clock.setNow(ten);
  EXPECT_TRUE(memory->ingest(QStringLiteral("earlier words of the meeting"), ten - 120, you, false));
  for (const char* words : {"Okay, this part is off the record.", "Hey Quill, forget the last ten minutes",
                            "Hey Quill, keep this"}) {
    EXPECT_TRUE(memory->ingest(QString::fromUtf8(words), ten, otherSide, false)) << words;
    EXPECT_TRUE(memory->ingest(QString::fromUtf8(words), ten + 30, QStringLiteral("Dana"), false)) << words;
  }
  EXPECT_FALSE(memory->offRecordSince);
  EXPECT_TRUE(memory->forgotten.empty());
  EXPECT_EQ(keeps, 0);
  memory->flushIO();
  EXPECT_EQ(textsOf(day).size(), 7u);
}

// The far side says a command and the microphone hears it through the
// speakers, louder than the call audio: the owner's copy is not obeyed
// either, whether it comes as the owner's line or the layered one's. The
// same command outside the echo window is the owner's own.
TEST_F(IngestTest, AFarSideCommandHeardOnTheMicrophoneIsStoredNotObeyed) {
  const QString said = QStringLiteral("please go off the record now");
  clock.setNow(ten);
  EXPECT_TRUE(memory->ingest(said, ten, otherSide, false));
  EXPECT_FALSE(memory->ingest(said, ten + 1.5, you, false));  // the echo: its words are the far side's line
  // This layered room copy of the words, 3 s before the far side's line, is also stored as a line
  // and not obeyed.
  EXPECT_TRUE(memory->ingest(QStringLiteral("off the record"), ten - 3, room, true));
  EXPECT_FALSE(memory->offRecordSince);
  memory->flushIO();
  // The echo at ten + 1.5 is absent; only the far side's line and the layered copy are stored.
  EXPECT_EQ(textsOf(day), (std::vector<QString>{said, QStringLiteral("off the record")}));

  // Past echoBefore + 2 s after the far side's line, the same words are the owner's command. It is
  // not stored, and the stretch starts 15 s before it.
  EXPECT_FALSE(memory->ingest(said, ten + DayMemory::echoBefore + 2, you, false));
  EXPECT_EQ(memory->offRecordSince, ten + DayMemory::echoBefore + 2 - 15);
}

// With micCarries false, ownerSaid answers no, so every phrase is stored and none acts. With
// ownerSaid null, even the owner's forget is stored. That gives 1 + 3 + 1 = 5 lines.
TEST_F(IngestTest, CommandsTheMicrophoneDidNotCarryAreStoredNotObeyed) {
  int keeps = 0;
  memory->onKeepNow = [&](double, bool) { ++keeps; };
  clock.setNow(ten);
  EXPECT_TRUE(memory->ingest(QStringLiteral("earlier words of the podcast"), ten - 120, room, false));
  // A podcast in the room, with no call to tell voices apart: no speaker.
  micCarries = false;
  for (const char* words : {"Okay, this part is off the record.", "Hey Quill, forget the last ten minutes",
                            "Hey Quill, keep this"})
    EXPECT_TRUE(memory->ingest(QString::fromUtf8(words), ten, room, false)) << words;
  // With no answer at all (no microphone wired), no command either.
  memory->ownerSaid = nullptr;
  EXPECT_TRUE(memory->ingest(QStringLiteral("Hey Quill, forget the last hour"), ten + 5, you, false));
  EXPECT_FALSE(memory->offRecordSince);
  EXPECT_TRUE(memory->forgotten.empty());
  EXPECT_EQ(keeps, 0);
  memory->flushIO();
  EXPECT_EQ(textsOf(day).size(), 5u);
}

// With micCarries true, the owner's line and a room line both act. Keep and done call onKeepNow
// with the line's time and true or false, and are still stored.
TEST_F(IngestTest, OwnerCommandsAct) {
  std::vector<std::pair<double, bool>> keeps;
  memory->onKeepNow = [&](double t, bool on) { keeps.emplace_back(t, on); };
  clock.setNow(ten);
  EXPECT_TRUE(memory->ingest(QStringLiteral("Hey Quill, keep this"), ten, you, false));
  EXPECT_TRUE(memory->ingest(QStringLiteral("Hey Quill, we're done"), ten + 10, room, false));
  EXPECT_EQ(keeps, (std::vector<std::pair<double, bool>>{{ten, true}, {ten + 10, false}}));
  // A forget said by the owner is obeyed and not stored, layered or not.
  EXPECT_FALSE(memory->ingest(QStringLiteral("Hey Quill, forget the last ten minutes"), ten + 20, you, true));
  ASSERT_EQ(memory->forgotten.size(), 1u);
  // "the last ten minutes" said at ten + 20 forgets the 600 s before it.
  EXPECT_EQ(memory->forgotten[0], (DayMemory::Span{ten + 20 - 600, ten + 20}));
}

TEST_F(IngestTest, EchoDictationAndMediaTable) {
  const double at = ten + 100;
  const QString said = QStringLiteral("TEST: the sample dentist moved the filling to Thursday");
  // taken is ingest's result and also means exactly one stored line. src is that line's src tag,
  // and held means it went to heldDictation.
  struct Case {
    const char* name;
    std::function<void(DayMemory&)> setUp;
    QString text;
    std::optional<QString> who;
    bool layered;
    bool taken;
    std::optional<QString> src;  // of the stored line
    bool pending;                // reaches Remember, recent lines and the attention watch
    bool held;
  } cases[] = {
      {"an echo of the call in the microphone is dropped",
       [&](DayMemory& m) { m.recentLines.push_back({at - 1, said, otherSide, {}}); }, said, you, false, false, {}, false, false},
      {"the same words from the room are kept",
       [&](DayMemory& m) { m.recentLines.push_back({at - 1, said, otherSide, {}}); }, said, room, false, true, {}, true, false},
      {"a layered copy is never an echo",
       [&](DayMemory& m) { m.recentLines.push_back({at - 1, said, otherSide, {}}); }, said, you, true, true,
       QStringLiteral("layered"), true, false},
      {"four words never echo",
       [&](DayMemory& m) { m.recentLines.push_back({at - 1, QStringLiteral("ship it right now"), otherSide, {}}); },
       QStringLiteral("ship it right now"), you, false, true, {}, true, false},
      {"dictation is kept, marked and held",
       [&](DayMemory& m) { m.dictatingUntil = at + 4; }, said, you, false, true, QStringLiteral("dictation"), false, true},
      {"the line after dictation is ordinary",
       [&](DayMemory& m) { m.dictatingUntil = at - 5; }, QStringLiteral("TEST: an ordinary sentence in the room"), room,
       false, true, {}, true, false},
      {"a layered line in a dictation span is dictation after the mark passed",
       [&](DayMemory& m) { m.noteDictating(at - 1, at - 10); }, said, you, true, true, QStringLiteral("dictation"), false, true},
      {"media lines go to the files only",
       [&](DayMemory& m) { m.mediaUntil = at + 4; }, QStringLiteral("remind me of the song lyrics"), room, false, true, {},
       false, false},
      {"a layered line 1.5 s after a forgotten span is dropped",
       [&](DayMemory& m) { m.forgotten.push_back({at - 60, at - 1.5}); }, said, you, true, false, {}, false, false},
      {"a layered line 2.5 s after a forgotten span is kept",
       [&](DayMemory& m) { m.forgotten.push_back({at - 60, at - 2.5}); }, said, you, true, true, QStringLiteral("layered"),
       true, false},
      {"blank text is nothing", [](DayMemory&) {}, QStringLiteral(" \n\t "), you, false, false, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp only rewires the pointer to attention, so attention is cleared separately. remember is
    // never reset, which holds because every case expects no extraction.
    SetUp();  // a fresh record over a fresh root
    attention = {};
    clock.setNow(at);
    c.setUp(*memory);
    // Some cases seed recentLines themselves, so only the growth caused by ingest is compared.
    const size_t recentBefore = memory->recentLines.size();
    EXPECT_EQ(memory->ingest(c.text, at, c.who, c.layered), c.taken);
    memory->flushIO();
    const auto lines = linesOf(day);
    ASSERT_EQ(lines.size(), c.taken ? 1u : 0u);
    EXPECT_EQ(JsonLines::read(liveFeed(day)).size(), lines.size());
    if (c.taken) EXPECT_EQ(lines[0].src, c.src);
    EXPECT_EQ(memory->pending.size(), c.pending ? 1u : 0u);
    EXPECT_EQ(memory->recentLines.size(), recentBefore + (c.pending ? 1 : 0));
    EXPECT_EQ(attention.considered.size(), c.pending ? 1u : 0u);
    EXPECT_EQ(memory->heldDictation.size(), c.held ? 1u : 0u);
    EXPECT_EQ(remember.extracts, 0);
  }
}

// 49 lines of 100 characters make 4900 and start nothing; the 50th reaches 5000 and starts one
// extraction. After clearing, "remind me" in any letter case starts one at once, but "remindme"
// without the space does not.
TEST_F(IngestTest, RememberStartsAt5000CharactersOrANoteToSelf) {
  clock.setNow(ten);
  const QString hundred(100, QLatin1Char('x'));
  for (int i = 0; i < 49; ++i) memory->ingest(hundred, ten + i, room, false);
  EXPECT_EQ(remember.extracts, 0);
  EXPECT_EQ(memory->pendingChars, 4900);
  memory->ingest(hundred, ten + 50, room, false);
  EXPECT_EQ(remember.extracts, 1);
  memory->pending.clear();
  memory->pendingChars = 0;
  memory->ingest(QStringLiteral("REMIND ME to call the bank"), ten + 60, you, false);
  EXPECT_EQ(remember.extracts, 2);
  memory->ingest(QStringLiteral("remindme is not the phrase"), ten + 61, you, false);
  EXPECT_EQ(remember.extracts, 2);
}

// The late arrival at ten − 110 is sorted to the front. The line at ten + 3605 then drops entries
// more than an hour old: ten − 110 (3715 s back) and ten (3605 s back) go, while ten + 10 (3595 s
// back) stays.
TEST_F(IngestTest, RecentLinesStayInTimeOrderForAnHour) {
  clock.setNow(ten);
  memory->ingest(QStringLiteral("one"), ten, room, false);
  memory->ingest(QStringLiteral("two"), ten + 10, room, false);
  memory->ingest(QStringLiteral("late arrival"), ten - 110, room, false);
  ASSERT_EQ(memory->recentLines.size(), 3u);
  EXPECT_EQ(memory->recentLines[0].text, QStringLiteral("late arrival"));
  memory->ingest(QStringLiteral("an hour on"), ten + 3605, room, false);
  ASSERT_EQ(memory->recentLines.size(), 2u);
  EXPECT_EQ(memory->recentLines[0].text, QStringLiteral("two"));
}

// noteDictating is passed (end, start). Sixty overlapping 4 s spans merge into one from ten to ten
// + 63.
TEST_F(IngestTest, DictationSpans) {
  for (int i = 0; i < 60; ++i) memory->noteDictating(ten + i + 4, ten + i);
  ASSERT_EQ(memory->dictationSpans.size(), 1u);
  EXPECT_EQ(memory->dictationSpans[0], (DayMemory::Span{ten, ten + 63}));
  memory->noteDictating(ten + 70, ten + 65);  // more than 1 s after the span's end
  EXPECT_EQ(memory->dictationSpans.size(), 2u);
  // 2000 more disjoint spans make 2002 in all. Only 2000 are kept, the oldest dropped, so the list
  // now starts at ten + 10000.
  for (int i = 0; i < 2000; ++i) memory->noteDictating(ten + 10000 + i * 10 + 4, ten + 10000 + i * 10);
  EXPECT_EQ(memory->dictationSpans.size(), 2000u);
  EXPECT_EQ(memory->dictationSpans.front().from, ten + 10000);
  // wasDictating still answers true 2 s before a span's start, but not 2.5 s before it.
  EXPECT_TRUE(memory->wasDictating(ten + 10000 - 2));
  EXPECT_FALSE(memory->wasDictating(ten + 10000 - 2.5));
}

TEST_F(IngestTest, TickDuties) {
  clock.setNow(ten);
  memory->dictatingUntil = ten + 4;
  memory->ingest(QStringLiteral("dictated words"), ten, you, false);
  // The held dictated line survives a tick at ten + 900 and is gone by ten + 900.5. Each tick
  // drains the Remember pass once, so there are 2 drains.
  memory->tick(ten + 900);
  EXPECT_EQ(memory->heldDictation.size(), 1u);
  memory->tick(ten + 900.5);
  EXPECT_TRUE(memory->heldDictation.empty());
  EXPECT_EQ(remember.drains, 2);

  // goOffRecord starts the stretch at the given time itself, with no 15 s step back.
  memory->goOffRecord(ten + 1000);
  clock.setNow(ten + 4599);
  memory->tick(ten + 4599);
  EXPECT_TRUE(memory->offRecordSince);
  clock.setNow(ten + 4600);
  // An hour after ten + 1000 the stretch ends by itself: the span is forgotten and one notice is
  // raised. One second earlier it was still open.
  memory->tick(ten + 4600);
  EXPECT_FALSE(memory->offRecordSince);
  EXPECT_EQ(memory->forgotten.back(), (DayMemory::Span{ten + 1000, ten + 4600}));
  ASSERT_EQ(attention.notices.size(), 1u);
  EXPECT_EQ(attention.notices[0].first, QStringLiteral("Back on the record"));
  EXPECT_EQ(attention.notices[0].second,
            QStringLiteral("An hour off the record has ended and none of it was kept. Quillon is keeping your day again."));

  // With the last extraction at ten + 5000 and one line pending, a tick 599 s later does nothing,
  // and one at 600 s extracts.
  memory->lastExtract = ten + 5000;
  memory->pending.push_back({ten + 5000, QStringLiteral("waiting"), {}, {}});
  memory->tick(ten + 5599);
  EXPECT_EQ(remember.extracts, 0);
  memory->tick(ten + 5600);
  EXPECT_EQ(remember.extracts, 1);
}

// A five-minute forget said at ten + 300 forgets from ten to ten + 300 and sets the guard to ten +
// 306. It calls the hooks in this order: isRecording, stopRecorder, onForget, then the cloud
// forget. It then strips the span from the day file, transcript, live feed and Remember file,
// clears today's notes and reruns Remember on what is left.
TEST_F(IngestTest, SpokenForgetEditsEveryFile) {
  UserDefaults settings(TestEnv::freshDir() + QStringLiteral("/settings.json"));
  memory->settings = &settings;
  std::vector<QString> calls;
  memory->isRecording = [&] { calls.push_back(QStringLiteral("isRecording")); return true; };
  memory->stopRecorder = [&] { calls.push_back(QStringLiteral("stopRecorder")); };
  memory->onForget = [&](double, double) { calls.push_back(QStringLiteral("onForget")); };
  memory->onCloudForget = [&](double, double) { calls.push_back(QStringLiteral("cloud")); };

  clock.setNow(ten - 300);
  memory->ingest(QStringLiteral("before the span"), ten - 300, you, false);
  memory->ingest(QStringLiteral("inside the span"), ten + 120, you, false);
  memory->ingest(QStringLiteral("also inside"), ten + 240, room, false);
  memory->flushIO();
  // A row that cannot be parsed must survive the feed rewrite untouched.
  JsonLines::appendEncoded(liveFeed(day), {QByteArrayLiteral("not a row")});
  // Today's note over both sides of the span comes back to the Remember pass.
  memory->todayNotes.push_back({ten + 60, ten - 300, ten + 200, QStringLiteral("todo"), QStringLiteral("x"),
                                QStringLiteral("keywords"), {}});
  QDir().mkpath(root + QStringLiteral("/Remember"));
  DayMemory::writeJSONL(memory->todayNotes, root + QStringLiteral("/Remember/2026-11-18.jsonl"));
  // Cleared so that the only pending line afterwards comes from the rerun.
  memory->pending.clear();

  clock.setNow(ten + 300);
  EXPECT_FALSE(memory->ingest(QStringLiteral("Hey Quill, forget the last five minutes"), ten + 300, you, false));
  EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("isRecording"), QStringLiteral("stopRecorder"),
                                         QStringLiteral("onForget"), QStringLiteral("cloud")}));
  EXPECT_EQ(memory->forgetGuardUntil, ten + 306);
  EXPECT_TRUE(memory->todayNotes.empty());
  ASSERT_EQ(memory->recentLines.size(), 1u);
  memory->flushIO();

  EXPECT_EQ(textsOf(day), std::vector<QString>{QStringLiteral("before the span")});
  const QString md = QString::fromUtf8(TestEnv::readFile(memory->transcriptMD(day)));
  EXPECT_FALSE(md.contains(QStringLiteral("inside")));
  const QByteArray feed = TestEnv::readFile(liveFeed(day));
  EXPECT_TRUE(feed.contains("before the span"));
  EXPECT_TRUE(feed.contains("not a row"));
  EXPECT_FALSE(feed.contains("inside"));
  // The Remember file is emptied, not deleted, since the only note overlapped the span.
  EXPECT_EQ(TestEnv::readFile(root + QStringLiteral("/Remember/2026-11-18.jsonl")), QByteArray());
  const QJsonObject s = state();
  EXPECT_EQ(s.value(QStringLiteral("epoch")).toDouble(), ten + 300);
  EXPECT_EQ(s.value(QStringLiteral("forgotten")).toArray(), (QJsonArray{QJsonArray{ten, ten + 300}}));

  // The rerun is awaited with waitFor rather than checked straight away. It leaves only the line
  // from before the span pending.
  ASSERT_TRUE(TestEnv::waitFor([&] { return remember.extracts == 1; }));
  ASSERT_EQ(memory->pending.size(), 1u);
  EXPECT_EQ(memory->pending[0].text, QStringLiteral("before the span"));
}

// The state lists only forgets that ended within the last 24 h: the one ending 25 h back is left
// out and the one 23 h back is kept. No lastLineAt or epoch is written, since no line was ingested
// and forgotten was set directly.
TEST_F(IngestTest, LiveStateListsOnlyTheLastDaysForgets) {
  clock.setNow(ten);
  memory->forgotten = {{ten - 25 * 3600 - 60, ten - 25 * 3600}, {ten - 23 * 3600 - 60, ten - 23 * 3600}};
  memory->goOffRecord(ten - 10);
  memory->flushIO();
  const QJsonObject s = state();
  EXPECT_EQ(s.value(QStringLiteral("forgotten")).toArray().size(), 1);
  EXPECT_EQ(s.value(QStringLiteral("forgotten")).toArray()[0].toArray()[1].toDouble(), ten - 23 * 3600);
  EXPECT_EQ(s.value(QStringLiteral("offRecordSince")).toDouble(), ten - 10);
  EXPECT_FALSE(s.contains(QStringLiteral("lastLineAt")));
  EXPECT_FALSE(s.contains(QStringLiteral("epoch")));
}
