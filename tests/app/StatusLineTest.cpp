/*
 * Exercises the small pieces behind the tray status line. These are: tooltip text, redrawing the
 * glyph only when needed, meeting detection from an app id, the permission gate on a manual start,
 * the order of stop and check when the time zone changes, and the catch-up when the light recorder
 * turns off. Each piece gets its inputs and effects as lambdas over local variables, so the test
 * watches behaviour through counters and event lists.
 */
#include "app/StatusLine.h"
#include "app/services/Others.h"
#include "platform/log/FakeLogSink.h"
#include "platform/ui/FakeStatusTray.h"

#include <gtest/gtest.h>

TEST(StatusLine, TooltipTexts) {
  // A fixed clock, so every start time in the table is an offset from it.
  const double now = 1'780'000'000;
  const MicVerdict hearing{true, QStringLiteral("listening"), QString()};
  const MicVerdict deaf{false, QStringLiteral("not hearing"), QStringLiteral("the microphone is silent")};
  struct Case {
    bool recording;
    std::optional<double> startedAt;
    MicVerdict verdict;
    bool paused, autofollow;
    const char* text;
  } const cases[] = {
      {true, now - 30, hearing, false, false, "Quillon: listening"},
      {true, std::nullopt, hearing, false, false, "Quillon: listening"},
      {true, now + 5, hearing, false, false, "Quillon: listening"},
      {true, now - 59 * 60 - 30, hearing, false, false, "Quillon: listening for 59 min"},
      {true, now - 61 * 60, hearing, false, false, "Quillon: listening for 1 h 1 min"},
      {true, now - 120 * 60, hearing, false, false, "Quillon: listening for 2 h 0 min"},
      {true, now - 600, deaf, false, false, "Quillon: the microphone is silent"},
      {true, now - 600, MicVerdict{}, false, false, "Quillon: listening for 10 min"},
      {false, std::nullopt, deaf, true, true, "Quillon: capture paused"},
      {false, std::nullopt, hearing, false, true, "Quillon: waiting for a call"},
      {false, std::nullopt, hearing, false, false, "Quillon: ready to listen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(statusTooltip(c.recording, c.startedAt, now, c.verdict, c.paused, c.autofollow), QString::fromUtf8(c.text));
  }
}

TEST(StatusLine, GlyphIsRedrawnOnlyWhenRecordingOrHaloChanges) {
  FakeStatusTray tray;
  FakeClock clock;
  bool recording = false;
  QString halo = QStringLiteral("D");
  int timerUpdates = 0;
  QString lastKey;
  // lastKey is passed by reference. After each redraw StatusLine stores "recording|halo" there,
  // and that key is what lets later refreshes skip drawing.
  StatusLine line(tray, clock, lastKey,
                  {[&] { return recording; }, [&] { return std::optional<double>(clock.now()); },
                   [] { return MicVerdict{true, {}, {}}; }, [&] { return halo; }, [] { return false; },
                   [] { return false; }, [&] { ++timerUpdates; }});
  for (int i = 0; i < 5; ++i) line.refreshStatus();
  // Five refreshes with an unchanged key set the image and the tooltip only once.
  EXPECT_EQ(tray.imageSets, 1);
  EXPECT_EQ(tray.toolTipSets, 1);
  EXPECT_TRUE(tray.templateImage);
  EXPECT_EQ(lastKey, QStringLiteral("false|D"));
  recording = true;
  line.refreshStatus();
  halo = QStringLiteral("B");
  line.refreshStatus();
  // Both the recording change and the halo change alter the key, so each adds one image set: 1 + 2
  // = 3.
  EXPECT_EQ(tray.imageSets, 3);
  EXPECT_EQ(lastKey, QStringLiteral("true|B"));
  // A tray with no picture is redrawn even though the key still matches.
  tray.image = QImage();  // the tray lost its picture
  line.refreshStatus();
  EXPECT_EQ(tray.imageSets, 4);
  // The timer callback runs on every refresh whether or not anything was redrawn: 5 + 1 + 1 + 1 =
  // 8.
  EXPECT_EQ(timerUpdates, 8);
}

TEST(StatusLine, MeetingSignal) {
  EXPECT_TRUE(meetingSignal(QStringLiteral("us.zoom.xos"), false));
  // The same Zoom id stops counting once the second argument is true, while the Granola id counts
  // even then.
  EXPECT_FALSE(meetingSignal(QStringLiteral("us.zoom.xos"), true));
  EXPECT_TRUE(meetingSignal(QStringLiteral("com.granola.app"), true));
  EXPECT_FALSE(meetingSignal(QStringLiteral("com.apple.Dictation"), false));
  EXPECT_FALSE(meetingSignal(QStringLiteral("org.mozilla.firefox"), false));
  EXPECT_FALSE(meetingSignal(std::nullopt, false));
}

TEST(StatusLine, ManualStartUnpausesAndRefusesWithoutScreenCaptureOncePrompted) {
  FakeLogSink sink;
  AppLog::setSink(&sink);
  bool paused = true, systemAudio = true, granted = false, autoSession = true;
  int persists = 0, prompts = 0, starts = 0;
  Permissions permissions;  // the process's one request flag
  // The hooks, in order, are: end the auto session, read the pause, unpause and persist, read
  // system audio, read the grant, prompt, and start.
  ManualStart start{[&] { autoSession = false; }, [&] { return paused; }, [&] {
                      paused = false;
                      ++persists;
                    },
                    [&] { return systemAudio; }, [&] { return granted; },
                    [&] {
                      ++prompts;
                      permissions.requestScreenRecording();
                    },
                    [&] {
                      ++starts;
                      return false;
                    }};
  start.startManual();
  start.startManual();
  // The first manual start unpauses and persists; the second finds the app already unpaused and
  // persists nothing more.
  EXPECT_FALSE(paused);
  EXPECT_FALSE(autoSession);
  EXPECT_EQ(persists, 1);
  EXPECT_EQ(prompts, 2);  // asked twice, requested once
  EXPECT_TRUE(permissions.screenRecordingRequested());
  // While Screen Recording is not granted and system audio is on, the start hook is never reached.
  EXPECT_EQ(starts, 0);
  granted = true;
  start.startManual();
  EXPECT_EQ(starts, 1);
  AppLog::setSink(nullptr);
  // The log sink is detached before reading, so no later lines can land in it. Only one request
  // line exists, although the prompt hook ran twice.
  EXPECT_EQ(sink.lines().filter(QStringLiteral("Screen Recording request (once this launch)")).size(), 1);
  // A start hook that returns false while the grant is present is logged as a failure.
  EXPECT_TRUE(sink.lines().contains(QStringLiteral("Marrowby: capture failed to start despite Screen Recording being granted")));
}

TEST(StatusLine, ZoneChangeStopsTheRecorderBeforeTheZoneCheck) {
  QString zone = QStringLiteral("Europe/Berlin");
  QStringList events;
  ZoneWatch watch({[&](const QString& why) { events << QStringLiteral("check ") + why; },
                   [&] { events << QStringLiteral("stop"); }, [&] { return zone; }});
  // The first call checks with the reason "launch". A repeat with the same zone does nothing.
  // After a change, the recorder is stopped before the check, whose reason names the new zone, and
  // the next call is quiet again.
  watch.watchSegmentZones();
  watch.watchSegmentZones();
  zone = QStringLiteral("America/New_York");
  watch.watchSegmentZones();
  watch.watchSegmentZones();
  EXPECT_EQ(events, (QStringList{QStringLiteral("check launch"), QStringLiteral("stop"),
                                 QStringLiteral("check zone changed to America/New_York")}));
}

TEST(StatusLine, LightRecorderOffCatchesUp) {
  int status = 0, convos = 0, docs = 0;
  const LightRecorderHooks hooks{[&] { ++status; }, [&] { ++convos; }, [&] { ++docs; }};
  // Turning the light recorder on only refreshes the status. Turning it off also runs the
  // conversation and document catch-ups once, so the status count reaches 2.
  lightRecorderChanged(true, hooks);
  EXPECT_EQ(convos + docs, 0);
  lightRecorderChanged(false, hooks);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(convos, 1);
  EXPECT_EQ(docs, 1);
}
