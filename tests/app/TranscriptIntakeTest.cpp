/*
 * Tests how transcript text enters the app through Harness. It covers how often text is pushed to
 * the console, which speaker a line is given, refusal by the day record, the length cap on the
 * live text, recovery of phrases that both split transcribers missed, the call partner taken from
 * the calendar, and when voices are kept separate. The clock, scheduler, capture and day record
 * are all Harness fakes, so timing and results can be set exactly.
 */
#include "app/Harness.h"

#include <gtest/gtest.h>

TEST(TranscriptPush, TwoHundredVolatileUpdatesGiveOnePushWithTheLastText) {
  Harness h;
  QStringList pushed;
  h.console.onPush = [&] { pushed << h.app->caches.transcriptLive; };
  // Marks a push as having just happened, so the throttle starts counting from now.
  h.app->pushState(false, true);  // a push just happened
  pushed.clear();
  for (int i = 0; i < 200; ++i) h.app->appendTranscript(QString(), QStringLiteral("partial %1").arg(i));
  EXPECT_TRUE(pushed.isEmpty());
  // 200 updates arriving at one instant produce no push until 0.35 s after the last one. The
  // single push at 0.351 s carries only the final text, and nothing follows it.
  h.scheduler.advance(0.349);
  EXPECT_TRUE(pushed.isEmpty()) << "not before 0.35 s after the last push";
  h.scheduler.advance(0.002);
  EXPECT_EQ(pushed, QStringList{"partial 199"});
  h.scheduler.advance(2);
  EXPECT_EQ(pushed.size(), 1);
  EXPECT_FALSE(h.app->caches.transcriptPushPending);
}

TEST(TranscriptPush, APushASecondAgoLetsTheNextGoAtOnce) {
  Harness h;
  h.app->pushState(false, true);
  h.scheduler.advance(1);
  const int before = h.console.pushes;
  h.app->appendTranscript("hello", "");
  // One second after the last push the throttle is already clear, so running due work with zero
  // delay delivers the push.
  h.scheduler.advance(0);
  EXPECT_EQ(h.console.pushes, before + 1);
}

TEST(TranscriptIntake, SpeakerFollowsVoiceSeparationPartnerAndPrivacy) {
  struct Case {
    bool separate;
    std::optional<QString> partner;
    bool maxPrivacy;
    std::optional<QString> who;
  };
  // Without separation, no speaker is set. With separation and no known partner, the line is
  // "Other side". With a partner, the line takes the partner's name. Max privacy replaces the name
  // with "Other side" again.
  const Case cases[] = {{false, "Ann", false, std::nullopt},
                        {true, std::nullopt, false, "Other side"},
                        {true, "Ann", false, "Ann"},
                        {true, "Ann", true, "Other side"}};
  for (const Case& c : cases) {
    Harness h;
    h.capture.separate = c.separate;
    h.app->call.callPartner = c.partner;
    h.app->settings.maxPrivacy = c.maxPrivacy;
    h.app->appendTranscript("the numbers look fine", "and");
    ASSERT_EQ(h.day.ingested.size(), 1u);
    EXPECT_EQ(h.day.ingested[0].who, c.who);
    EXPECT_FALSE(h.day.ingested[0].layered);
  }
}

TEST(TranscriptIntake, TextTheDayRecordRefusedStaysOffTheConsole) {
  Harness h;
  h.app->appendTranscript("first", "");
  h.day.accept = false;  // off the record
  h.app->appendTranscript("secret", "sec");
  h.app->layeredMissed("also secret", h.clock.now());
  // The refused final text never reaches the transcript, but the live partial "sec" still replaces
  // the cached live text. A refused missed phrase logs nothing.
  EXPECT_EQ(h.app->caches.transcript, "first");
  EXPECT_EQ(h.app->caches.transcriptLive, "sec");
  EXPECT_TRUE(h.lines().filter("layered transcript").isEmpty());
}

TEST(TranscriptIntake, TheLiveTextIsCutBackTo18000PastTwentyThousand) {
  Harness h;
  // 20990 characters plus a space and 10 more makes 21001, past 20000, so the text is cut to its
  // last 18000 characters.
  h.app->caches.transcript = QString(20990, QLatin1Char('a'));
  h.app->appendTranscript("0123456789", "");
  EXPECT_EQ(h.app->caches.transcript.size(), 18000);
  EXPECT_TRUE(h.app->caches.transcript.endsWith(" 0123456789"));
}

TEST(LayeredMissed, LooksBackByTheLengthOfThePhrase) {
  struct Case {
    int words;
    long long back;
  };
  // The quiet window reaches back further for longer phrases: 5 words look back 6 s, 20 words 10
  // s, and 100 words 32 s. The window ends at uptime minus the 2 s since the words were said.
  for (const Case c : {Case{5, 6}, Case{20, 10}, Case{100, 32}}) {
    Harness h;
    QStringList words;
    for (int i = 0; i < c.words; ++i) words << QStringLiteral("w%1").arg(i);
    const double at = h.clock.now() - 2;  // said two seconds ago
    h.app->layeredMissed(words.join(' '), at);
    const auto end = static_cast<long long>(h.clock.uptime() - 2);
    EXPECT_EQ(h.capture.quietAsked, std::make_pair(end - c.back, end)) << c.words;
  }
}

TEST(LayeredMissed, QuietCallAudioAndSpeechInTheRoomMeanTheOwnerSaidIt) {
  struct Case {
    bool quiet;
    bool speechy;
    std::optional<QString> who;
    const char* how;
  };
  // The phrase is credited to "You" only when call audio was quiet and the room audio held speech;
  // otherwise it is written unlabeled. Every case is marked as layered and logged.
  const Case cases[] = {{true, true, "You", "said in the room"},
                        {true, false, std::nullopt, "unlabeled"},
                        {false, true, std::nullopt, "unlabeled"}};
  for (const Case& c : cases) {
    Harness h;
    h.capture.quiet = c.quiet;
    h.capture.blend = {LevelSecond{-60, false}, LevelSecond{-20, c.speechy}};
    h.app->layeredMissed("three small words", h.clock.now());
    ASSERT_EQ(h.day.ingested.size(), 1u);
    EXPECT_EQ(h.day.ingested[0].who, c.who);
    EXPECT_TRUE(h.day.ingested[0].layered);
    EXPECT_TRUE(h.logged(
        QStringLiteral("Quillon: layered transcript: wrote 3 word(s) neither split transcriber had (%1)").arg(c.how)));
    EXPECT_EQ(h.app->caches.transcript, "three small words");
  }
}

TEST(CallPartner, OnlyOneNamedOtherPersonInOneMeeting) {
  constexpr double now = 1'780'000'000.0;
  auto ev = [](QStringList attendees, int others, double start = 1'780'000'000.0 - 60, bool allDay = false) {
    return CalendarEvent{QStringLiteral("Sync"), start, now + 1800, attendees, others, allDay};
  };
  struct Case {
    std::vector<CalendarEvent> events;
    std::optional<QString> partner;
  };
  // A partner needs exactly one meeting with one named attendee and one other person. Two
  // attendees, two meetings, an email-style name, an all-day event, or zero others all give none.
  // A meeting starting 299 s ahead counts; one starting 301 s ahead does not.
  const Case cases[] = {{{ev({"Ann"}, 1)}, "Ann"},
                        {{ev({"Ann", "Bo"}, 2)}, std::nullopt},
                        {{ev({"Ann"}, 1), ev({"Bo"}, 1)}, std::nullopt},
                        {{ev({"ann@example.com"}, 1)}, std::nullopt},
                        {{ev({"Ann"}, 1, now + 299)}, "Ann"},
                        {{ev({"Ann"}, 1, now + 301)}, std::nullopt},
                        {{ev({"Ann"}, 1, now - 60, true)}, std::nullopt},
                        {{ev({"Ann"}, 0)}, std::nullopt}};
  for (const Case& c : cases) {
    Harness h;
    h.app->settings.calendarOn = true;
    h.calendars.list = c.events;
    EXPECT_EQ(h.app->currentCallPartner(), c.partner);
  }
  Harness off;
  off.calendars.list = {ev({"Ann"}, 1)};
  // With calendar reading left off, even a clear one-on-one gives no partner.
  EXPECT_FALSE(off.app->currentCallPartner()) << "calendar reading off";
}

TEST(SpeakerSplit, AlwaysOnCallsSeparateVoicesUnlessThePrompterListens) {
  Harness h;
  h.app->settings.alwaysOn = true;
  h.capture.isRunning = true;
  h.app->call.callOn = true;
  // An Always On recording during a call separates voices and starts mic transcription.
  h.app->updateSpeakerSplit();
  EXPECT_TRUE(h.capture.separate);
  EXPECT_TRUE(h.trace.calls.contains("recorder.startMicTranscription"));
  h.app->call.callOn = false;
  h.capture.lineObserver = true;
  h.app->updateSpeakerSplit();
  // When the call ends while the prompter is observing, the split is left as it is. Once the
  // prompter stops, voices merge and mic transcription stops.
  EXPECT_TRUE(h.capture.separate) << "the prompter keeps voices as they are";
  h.capture.lineObserver = false;
  h.app->updateSpeakerSplit();
  EXPECT_FALSE(h.capture.separate);
  EXPECT_TRUE(h.trace.calls.contains("recorder.stopMicTranscription"));
}
