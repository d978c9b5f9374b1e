/*
 * Tests menuStateDocument, which builds the menu's JSON state from the app's settings, caches,
 * call, lock and handoff state, the harness day record, and a MenuStateReads of outside values,
 * all at the clock's current time. The cases pin the keys that are always present, those that
 * appear only under conditions, how live lines and remember notes are trimmed and ordered, and the
 * priority among context lines. Each case changes state on one harness step by step, so later
 * checks build on earlier settings.
 */
#include "Harness.h"
#include "app/MenuStateDocument.h"
#include "core/DayNames.h"

#include <gtest/gtest.h>

namespace {
// Default reads are empty, so keys fed from them take their empty forms.
QJsonObject document(Harness& h, MenuStateReads reads = {}) { return menuStateDocument(*h.app, reads, h.clock.now()); }
QString context(Harness& h) { return document(h).value(QStringLiteral("context")).toString(); }
}  // namespace

TEST(MenuStateDocument, AlwaysPresentKeysAndTheRecordingsStart) {
  Harness h;
  // The reads in order: hotkey text, free disk text, recent recordings, cloud status.
  QJsonObject doc = document(h, {QStringLiteral("Super+Shift+R"), QStringLiteral("12 GB free"), {}, QStringLiteral("synced")});
  for (const char* key : {"theme", "recording", "paused", "autofollow", "mic", "systemAudio", "maxPrivacy", "hotkey",
                          "diskFree", "alwaysOn", "lockedPause", "live", "remember"})
    EXPECT_TRUE(doc.contains(QLatin1String(key))) << key;
  // With nothing recording and no day data these keys are left out rather than sent empty; cloud
  // stays out despite the status because Always On is off.
  for (const char* key : {"startedAt", "context", "recent", "partial", "cloud", "offRecordSince", "forgot", "today"})
    EXPECT_FALSE(doc.contains(QLatin1String(key))) << key;
  EXPECT_EQ(doc.value(QStringLiteral("hotkey")).toString(), QStringLiteral("Super+Shift+R"));
  EXPECT_EQ(doc.value(QStringLiteral("live")).toArray(), QJsonArray());

  h.capture.isRunning = true;
  h.capture.started = 1'780'000'000.9876;
  h.app->caches.transcriptLive = QStringLiteral("and then");
  const QJsonArray recent{QJsonObject{{QStringLiteral("name"), QStringLiteral("a.aac")}}, QJsonObject{}, QJsonObject{},
                          QJsonObject{}};
  doc = document(h, {{}, {}, recent, {}});
  // startedAt is whole milliseconds with the rest cut off: 1,780,000,000.9876 s becomes
  // 1,780,000,000,987, not ...988.
  EXPECT_EQ(doc.value(QStringLiteral("startedAt")).toInteger(), 1'780'000'000'987LL);
  EXPECT_EQ(doc.value(QStringLiteral("partial")).toString(), QStringLiteral("and then"));
  // Only the first three of the four recent entries are kept.
  EXPECT_EQ(doc.value(QStringLiteral("recent")).toArray().size(), 3);
  // Recording without micEnabled set gives the plain "System audio" context.
  EXPECT_EQ(doc.value(QStringLiteral("context")).toString(), QStringLiteral("System audio"));
}

TEST(MenuStateDocument, LiveIsTheLastTenLinesOrTheTranscriptsEnd) {
  Harness h;
  h.app->caches.transcript = QString(300, QLatin1Char('x')) + QStringLiteral("end");
  QJsonArray live = document(h).value(QStringLiteral("live")).toArray();
  // With no day lines, live is a single entry holding the transcript's last 280 characters and an
  // empty time.
  ASSERT_EQ(live.size(), 1);
  EXPECT_EQ(live[0].toObject().value(QStringLiteral("at")).toString(), QString());
  EXPECT_EQ(live[0].toObject().value(QStringLiteral("text")).toString(), h.app->caches.transcript.right(280));

  const double t0 = h.clock.now() - 3600;
  // Twelve lines a minute apart; odd ones carry the speaker Ana, even ones none.
  for (int i = 0; i < 12; ++i)
    h.day.lines.push_back({t0 + i * 60, QStringLiteral("line %1").arg(i),
                           i % 2 ? std::optional<QString>(QStringLiteral("Ana")) : std::nullopt, std::nullopt});
  live = document(h).value(QStringLiteral("live")).toArray();
  ASSERT_EQ(live.size(), 10);
  EXPECT_EQ(live.first().toObject().value(QStringLiteral("text")).toString(), QStringLiteral("line 2"));
  EXPECT_EQ(live.last().toObject(),
            (QJsonObject{{QStringLiteral("at"), DayNames::clock(t0 + 11 * 60)},
                         {QStringLiteral("text"), QStringLiteral("line 11")},
                         {QStringLiteral("who"), QStringLiteral("Ana")}}));
  EXPECT_FALSE(live.first().toObject().contains(QStringLiteral("who")));
}

TEST(MenuStateDocument, ContextRules) {
  Harness h;
  h.app->settings.micEnabled = true;
  EXPECT_EQ(context(h), QString());  // nothing records
  h.capture.isRunning = true;
  EXPECT_EQ(context(h), QStringLiteral("System audio + mic"));
  h.app->call.autoSession = true;
  EXPECT_EQ(context(h), QStringLiteral("Auto-captured meeting + mic"));

  h.app->settings.alwaysOn = true;
  // Always On replaces the auto-captured meeting text with the mic-only line.
  EXPECT_EQ(context(h), QStringLiteral("Mic only (no call, media stays out)"));
  const double now = h.clock.now();
  h.app->lock.healthNote = QStringLiteral("USB mic sounds out of range; using Built-in");
  // A health note 899 s old still takes the context.
  h.app->lock.healthNoteAt = now - 899;
  EXPECT_EQ(context(h), h.app->lock.healthNote);
  h.app->handoff.handoffLine = QStringLiteral("Your phone has the record");
  h.app->handoff.handoffLineAt = now - 10;
  EXPECT_EQ(context(h), h.app->handoff.handoffLine);  // the later rule wins
  // At 900 s old the handoff line no longer applies and the health note, still 899 s old, shows
  // again.
  h.app->handoff.handoffLineAt = now - 900;
  EXPECT_EQ(context(h), h.app->lock.healthNote);
  h.app->call.callOn = true;
  EXPECT_EQ(context(h), QStringLiteral("Call · you and the other side labeled"));  // notices wait during a call
  h.app->call.callPartner = QStringLiteral("Ana");
  // With a known partner the call line names them.
  EXPECT_EQ(context(h), QStringLiteral("Call with Ana · voices labeled"));

  // Not recording in Always On: a recent notice is the context all the same.
  h.capture.isRunning = false;
  h.app->call.callOn = false;
  EXPECT_EQ(context(h), h.app->lock.healthNote);
}

TEST(MenuStateDocument, ForgotLastsTwoMinutesAndNotesComeNewestFirst) {
  Harness h;
  const double now = h.clock.now();
  // Shown while the third field lies under 120 s in the past; at exactly 120 s the key goes away.
  h.day.forgot = DayRecord::Forgot{now - 900, now - 600, now - 119};
  EXPECT_EQ(document(h).value(QStringLiteral("forgot")).toString(),
            QStringLiteral("Forgot ") + DayNames::clock(now - 900) + QStringLiteral(" to ") + DayNames::clock(now - 600));
  h.day.forgot->at = now - 120;
  EXPECT_FALSE(document(h).contains(QStringLiteral("forgot")));

  for (int i = 0; i < 5; ++i) {
    RememberNote n;
    // Notes a minute apart, oldest first; only the newest gets a quote.
    n.t = now - 600 + i * 60;
    n.kind = QStringLiteral("todo");
    n.text = QStringLiteral("note %1").arg(i);
    if (i == 4) n.quote = QStringLiteral("I'll send it");
    h.day.notes.push_back(n);
  }
  h.day.offSince = now - 30;
  const QJsonObject doc = document(h);
  const QJsonArray remember = doc.value(QStringLiteral("remember")).toArray();
  // Four of the five notes are kept, newest first, so note 0 drops and note 4 leads with its time
  // of now minus 360.
  ASSERT_EQ(remember.size(), 4);
  EXPECT_EQ(remember[0].toObject(), (QJsonObject{{QStringLiteral("kind"), QStringLiteral("todo")},
                                                 {QStringLiteral("text"), QStringLiteral("note 4")},
                                                 {QStringLiteral("when"), DayNames::clock(now - 360)},
                                                 {QStringLiteral("quote"), QStringLiteral("I'll send it")}}));
  EXPECT_EQ(remember[3].toObject().value(QStringLiteral("text")).toString(), QStringLiteral("note 1"));
  // A note without a quote reads back as empty text.
  EXPECT_EQ(remember[3].toObject().value(QStringLiteral("quote")).toString(), QString());
  EXPECT_EQ(doc.value(QStringLiteral("offRecordSince")).toString(), DayNames::clock(now - 30));
}

TEST(MenuStateDocument, CloudLockAndTodaysFigures) {
  Harness h;
  const MenuStateReads cloud{{}, {}, {}, QStringLiteral("Synced 2 minutes ago")};
  h.app->lock.lockedPause = true;
  // lockedPause is reported only in Always On, and the later call case shows it is dropped during
  // a call too.
  EXPECT_FALSE(document(h, cloud).value(QStringLiteral("lockedPause")).toBool());  // only in Always On
  EXPECT_FALSE(document(h, cloud).contains(QStringLiteral("cloud")));
  h.app->settings.alwaysOn = true;
  EXPECT_TRUE(document(h, cloud).value(QStringLiteral("lockedPause")).toBool());
  EXPECT_EQ(document(h, cloud).value(QStringLiteral("cloud")).toString(), QStringLiteral("Synced 2 minutes ago"));
  h.app->settings.maxPrivacy = true;
  // maxPrivacy hides the cloud status even in Always On.
  EXPECT_FALSE(document(h, cloud).contains(QStringLiteral("cloud")));
  h.app->call.callOn = true;
  EXPECT_FALSE(document(h).value(QStringLiteral("lockedPause")).toBool());

  h.app->caches.recapData = QJsonObject{
      {QStringLiteral("stats"), QJsonObject{{QStringLiteral("conversations"), 4}}},
      {QStringLiteral("topics"), QJsonArray{QStringLiteral("a"), QStringLiteral("b")}}};
  // today copies conversations, gives minutes 0 when the stats lack it, and counts topics; with
  // recapPeriod "week" it is left out.
  EXPECT_EQ(document(h).value(QStringLiteral("today")).toObject(),
            (QJsonObject{{QStringLiteral("conversations"), 4}, {QStringLiteral("minutes"), 0}, {QStringLiteral("topics"), 2}}));
  h.app->caches.recapPeriod = QStringLiteral("week");
  EXPECT_FALSE(document(h).contains(QStringLiteral("today")));
}
