/*
 * Exercises call detection end to end. Each scene is one reading of which apps use audio. From
 * these readings the pass decides when a call starts and ends, saves the open call, runs the
 * safety net, queues keeps, logs and notifies the calendar. Pass wires a recording net into
 * PassCalls and builds a harness with Always On and capture running, so tests only feed scenes and
 * read back the fakes. Calls from an earlier run are planted with savedCall before resumeOpenCall.
 */
#include "Harness.h"
#include "app/PassCalls.h"
#include "dayrecord/DayMemory.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <mutex>

// The call pass as the shell drives it: the delegate's `Calls` service is the
// real pass, attached to the delegate's call state and hooks; a reading a
// second on the test's clock.
namespace {
// The tests treat the first flag as microphone use and the second as playback. Out only plays, In
// is on the microphone.
const AudioProcess kZoomOut{QStringLiteral("us.zoom.xos"), false, true};
const AudioProcess kZoomIn{QStringLiteral("us.zoom.xos"), true, false};
const AudioProcess kBrowserIn{QStringLiteral("com.google.Chrome"), true, false};
const AudioProcess kDictation{QStringLiteral("com.electron.vadiz-flow"), true, false};

// The safety net's passes, as they reach it off the main thread.
class RecordingNet : public CallReconcile {
 public:
  // Records the span and root under the lock and returns 0. The lock is needed because the test
  // thread reads while the pass calls in from elsewhere.
  std::optional<int> ensure(double from, double to, const QString& root) override {
    std::lock_guard<std::mutex> guard(lock);
    spans.push_back({from, to});
    roots << root;
    return 0;
  }
  // Returns a copy taken under the lock, so waitFor can poll while the net is still being called.
  std::vector<std::pair<double, double>> taken() {
    std::lock_guard<std::mutex> guard(lock);
    return spans;
  }
  std::mutex lock;
  std::vector<std::pair<double, double>> spans;
  QStringList roots;
};

struct Pass {
  // net is declared before calls and h. Members initialise in declaration order, so both exist
  // when the harness is given &calls.
  std::shared_ptr<RecordingNet> net = std::make_shared<RecordingNet>();
  PassCalls calls{net};
  Harness h;
  explicit Pass(QStringList args = {}) : h(std::move(args), nullptr, nullptr, nullptr, nullptr, nullptr, &calls) {
    // Set after construction, so every scene is judged as live Always-On recording.
    h.app->settings.alwaysOn = true;
    h.capture.isRunning = true;
  }
  // One reading a second later.
  void scene(const std::vector<AudioProcess>& procs) {
    h.clock.advance(1);
    h.app->services().calls->applyScene(procs);
  }
  void scenes(int n, const std::vector<AudioProcess>& procs) {
    for (int i = 0; i < n; ++i) scene(procs);
  }
  QString support() const { return AppPaths::rootedAt(h.root).supportDir; }
  QString openCall() const { return support() + "/open-call.json"; }
  int starts() const { return static_cast<int>(h.lines().filter("Quillon: call started by").size()); }
  // Polls because the net runs off the main thread. It succeeds once any recorded span matches
  // both ends exactly.
  bool netRanFor(double from, double to) {
    return TestEnv::waitFor([&] {
      for (const auto& [f, t] : net->taken())
        if (f == from && t == to) return true;
      return false;
    });
  }
};
}  // namespace

// The 15 seconds run on the clock from the first sighting. Five missing readings still start the
// call at reading 16 in all. Six missing restart the count, so 12 readings are followed by a fresh
// 16, giving 28.
TEST(CallPass, AMeetingAppThatOnlyPlaysBecomesACallAfter15Seconds) {
  struct Case {
    int missing;     // readings without the app after its first 5 s of playing
    int startAfter;  // readings until the call starts
  };
  // Up to 5 s missing keeps the count; longer restarts it when the app plays again.
  for (const Case c : {Case{0, 16}, Case{5, 16}, Case{6, 28}}) {
    Pass p;
    int n = 0;
    p.scenes(6, {kZoomOut});
    n += 6;
    p.scenes(c.missing, {});
    n += c.missing;
    // The n < 60 bound ends the loop if no call ever starts.
    while (p.starts() == 0 && n < 60) {
      p.scene({kZoomOut});
      ++n;
    }
    EXPECT_EQ(n, c.startAfter) << "missing " << c.missing;
    EXPECT_TRUE(p.h.logged("Quillon: call started by us.zoom.xos (listen-only)"));
  }
}

// A microphone app starts a call on its first reading, recorded under the group name Browser.
// Nineteen silent readings keep the call on, so the later readings count as the same call, with no
// second start or calendar notice.
TEST(CallPass, AnAppOnTheMicrophoneStartsACallAtOnceAndAShortLossStartsNoSecond) {
  Pass p;
  p.scene({kBrowserIn});
  EXPECT_TRUE(p.h.logged("Quillon: call started by com.google.Chrome"));
  EXPECT_TRUE(p.h.app->call.callOn);
  EXPECT_EQ(p.h.app->call.callApps, std::set<QString>{"Browser"});
  EXPECT_EQ(p.h.calendars.notices.size(), 1u);
  p.scenes(19, {});
  EXPECT_TRUE(p.h.app->call.callOn) << "19 s unseen is still the call";
  p.scenes(5, {kBrowserIn});
  EXPECT_EQ(p.starts(), 1);
  EXPECT_EQ(p.h.calendars.notices.size(), 1u) << "no second notice";
  EXPECT_TRUE(QFileInfo::exists(p.openCall())) << "the open call is saved at its start";
}

// The net covers the span from 5 s before the start to the last sighting, rooted at the recordings
// folder. A call of about 30 readings queues no keep, and its open-call file is removed.
TEST(CallPass, AShortCallGetsTheSafetyNetButNoKeep) {
  Pass p;
  p.scene({kZoomIn});
  const double start = p.h.clock.now();
  p.scenes(30, {kZoomIn});
  const double last = p.h.clock.now();
  p.scenes(20, {});
  EXPECT_EQ(p.h.app->call.callStart, std::nullopt) << "ended 20 s after the last sighting";
  EXPECT_TRUE(p.netRanFor(start - 5, last));
  EXPECT_EQ(p.net->roots.value(0), p.h.recordings());
  EXPECT_TRUE(p.h.keep.added.empty());
  EXPECT_FALSE(QFileInfo::exists(p.openCall()));
}

// The keep id is call- plus the whole start second. The keep waits until 45 s after the end. Its
// apps include every group seen during the call, even the browser seen only in the first reading.
// With autoKeepCalls off, the net still runs but nothing is queued.
TEST(CallPass, ALongCallIsOfferedToTheKeepQueueFromJustBeforeItsStartToItsLastSighting) {
  for (const bool autoKeep : {true, false}) {
    Pass p;
    p.h.app->settings.autoKeepCalls = autoKeep;
    p.scene({kZoomIn, kBrowserIn});
    const double start = p.h.clock.now();
    p.scenes(90, {kZoomIn});
    const double last = p.h.clock.now();
    p.scenes(20, {});
    EXPECT_TRUE(p.netRanFor(start - 5, last)) << "the net runs with or without keeping";
    if (!autoKeep) {
      EXPECT_TRUE(p.h.keep.added.empty());
      continue;
    }
    ASSERT_EQ(p.h.keep.added.size(), 1u);
    const KeepItem& k = p.h.keep.added[0];
    EXPECT_EQ(k.id, QStringLiteral("call-%1").arg(static_cast<long long>(start)));
    EXPECT_EQ(k.from, start - 5);
    EXPECT_EQ(k.to, last);
    EXPECT_EQ(k.notBefore, p.h.clock.now() + 45);
    EXPECT_EQ(k.apps, (QStringList{"Browser", "Zoom"}));
    EXPECT_EQ(k.kind, "call");
    EXPECT_EQ(k.attempts, 0);
    EXPECT_EQ(p.h.keep.roots.value(0), p.h.recordings());
  }
}

// A refused keep waits in unqueuedKeeps and is logged once. Each beat retries it. It leaves the
// list only when the keep queue accepts it, and no second log line is written.
TEST(CallPass, ARefusedKeepIsLoggedOnceAndTakenByALaterBeat) {
  Pass p;
  p.h.keep.refuse = true;
  p.scenes(70, {kZoomIn});
  p.scenes(20, {});
  ASSERT_EQ(p.h.app->call.unqueuedKeeps.size(), 1u);
  const QString id = p.h.app->call.unqueuedKeeps[0].id;
  EXPECT_EQ(p.h.loggedCount("Quillon: call keep " + id + " not queued yet; retrying"), 1);
  for (int i = 0; i < 20; ++i) p.h.app->alwaysOnBeat();
  EXPECT_EQ(p.h.app->call.unqueuedKeeps.size(), 1u) << "still refused: it waits";
  p.h.keep.refuse = false;
  for (int i = 0; i < 20; ++i) p.h.app->alwaysOnBeat();
  EXPECT_TRUE(p.h.app->call.unqueuedKeeps.empty());
  ASSERT_FALSE(p.h.keep.added.empty());
  EXPECT_EQ(p.h.keep.added.back().id, id);
  EXPECT_EQ(p.h.loggedCount("Quillon: call keep " + id + " not queued yet; retrying"), 1);
}

// With system audio off and an until time saved, the start line names that time and the capture
// notice shows the off text, while detection still runs.
TEST(CallPass, WithSystemAudioOffTheStartSaysUntilWhenAndTheConsoleShowsWhy) {
  Pass p;
  p.h.app->settings.systemAudioEnabled = false;
  p.h.defaults.set("systemAudioOffUntil", p.h.clock.now() + 3600);
  p.scene({kZoomIn});
  const QStringList held = p.h.lines().filter("Quillon: call started with system audio OFF (held until ");
  ASSERT_EQ(held.size(), 1);
  EXPECT_TRUE(held[0].endsWith("); only the microphone is recorded"));
  EXPECT_EQ(p.h.app->lock.captureNotice, CallPass::audioOffText);
  EXPECT_TRUE(p.h.app->call.callOn) << "the call is still detected";
}

TEST(CallPass, TheCallFlagFlushesTheHoldResetsTheBaselineThenSeparatesVoices) {
  Pass p;
  p.scene({kZoomIn});
  // The trace is filtered to these three calls so other calls can't disturb their order: flush,
  // then reset, then mic transcription.
  const QStringList on = p.h.trace.calls.filter(QRegularExpression("^(youHold.flush|layered.reset|recorder.startMic)"));
  EXPECT_EQ(on, (QStringList{"youHold.flush", "layered.reset", "recorder.startMicTranscription"}));
  EXPECT_TRUE(p.h.capture.separate);
  EXPECT_EQ(p.h.attention.onCall, std::vector<bool>{true});
  EXPECT_FALSE(p.h.capture.muteSystem());
  EXPECT_TRUE(p.h.capture.mediaGate);
  // Twenty empty readings end the call. Voices merge again, mic transcription stops, attention
  // hears false, and system audio is muted.
  p.scenes(20, {});
  EXPECT_FALSE(p.h.capture.separate);
  EXPECT_TRUE(p.h.trace.calls.contains("recorder.stopMicTranscription"));
  EXPECT_EQ(p.h.attention.onCall, (std::vector<bool>{true, false}));
  EXPECT_TRUE(p.h.capture.muteSystem()) << "no call and no meeting audio: system audio is muted";
}

// The partner is checked when the call starts. The next check waits until 60 s have passed: after
// 59 more readings the time is unchanged, and the 60th updates it.
TEST(CallPass, TheCallPartnerIsRefreshedOnceAMinuteNotEverySecond) {
  Pass p;
  p.scene({kZoomIn});
  const double on = p.h.clock.now();
  EXPECT_EQ(p.h.app->call.partnerCheckedAt, on);
  p.scenes(59, {kZoomIn});
  EXPECT_EQ(p.h.app->call.partnerCheckedAt, on);
  p.scene({kZoomIn});
  EXPECT_EQ(p.h.app->call.partnerCheckedAt, on + 60);
}

// Of 130 dictation readings, only the first 120 get a mark. When a meeting app is on the
// microphone in the same readings, nothing is marked at all.
TEST(CallPass, DictationIsMarkedOnlyInItsFirst120SecondsAndNeverDuringACall) {
  Pass p;
  p.scenes(130, {kDictation});
  EXPECT_EQ(p.h.day.dictations.size(), 120u);
  EXPECT_EQ(p.h.day.dictations.front().first, p.h.day.dictations.front().second + 4) << "each mark reaches 4 s ahead";
  Pass call;
  call.scenes(10, {kDictation, kZoomIn});
  EXPECT_TRUE(call.h.day.dictations.empty());
}

TEST(CallPass, AToolRunChangesNothing) {
  // With the --audio-scene argument, scenes are read but no call starts, no Meetings folder is
  // made and the media gate stays off.
  Pass p({"--audio-scene"});
  p.scenes(30, {kZoomIn});
  EXPECT_FALSE(p.h.app->call.callOn);
  EXPECT_EQ(p.starts(), 0);
  EXPECT_FALSE(QFileInfo::exists(p.h.recordings() + "/Meetings"));
  EXPECT_FALSE(p.h.capture.mediaGate);
}

TEST(CallPass, TheAppSessionOfACallClosesAtItsLastSighting) {
  Pass p;
  p.scenes(10, {kZoomIn});
  const double last = p.h.clock.now();
  p.scenes(46, {});
  // The session runs from the first sighting, 9 s before the last of 10 readings, to the last
  // sighting. The 46 empty readings close it.
  EXPECT_EQ(TestEnv::readFile(p.h.recordings() + "/Meetings/app-sessions.jsonl"),
            QStringLiteral("{\"bundle\":\"us.zoom.xos\",\"from\":%1,\"to\":%2}\n")
                .arg(static_cast<qint64>(last - 9))
                .arg(static_cast<qint64>(last))
                .toUtf8());
}

// An event running at the call's start names the call in the calendar notice, the open-call file
// and the later keep.
TEST(CallPass, TheCalendarMeetingNamesTheCallAtItsStartInItsFileAndInItsKeep) {
  Pass p;
  p.h.app->settings.calendarOn = true;
  CalendarEvent e;
  e.title = QStringLiteral("Weekly sync");
  e.start = p.h.clock.now() - 60;
  e.end = p.h.clock.now() + 3600;
  e.others = 2;
  p.h.calendars.list = {e};
  p.scene({kZoomIn});
  ASSERT_EQ(p.h.calendars.notices.size(), 1u);
  EXPECT_EQ(p.h.calendars.notices[0].first, "Weekly sync");
  EXPECT_EQ(p.h.calendars.notices[0].second, QStringList{"Zoom"});
  EXPECT_EQ(OpenCall::load(p.openCall())->event, "Weekly sync");
  p.scenes(70, {kZoomIn});
  p.scenes(20, {});
  ASSERT_EQ(p.h.keep.added.size(), 1u);
  EXPECT_EQ(p.h.keep.added[0].event, "Weekly sync");
}

namespace {
// A call saved by an earlier run of the application, last seen `ago` seconds before now.
void savedCall(Pass& p, double length, double ago, std::optional<QString> event = std::nullopt) {
  const double last = p.h.clock.now() - ago;
  // Saves the span from `length` seconds before the last sighting up to it, with the meeting group
  // and the optional event.
  OpenCall::save({last - length, last, {"Zoom"}, std::move(event)}, p.openCall());
}
}  // namespace

// Last seen 100 s ago, the call resumes with its saved start. With no further sighting, it ends on
// the 120th empty reading after the resume. Its keep ends at the saved last sighting, not at the
// resume.
TEST(CallPass, ARelaunchSoonAfterContinuesTheCallAndItEndsAtTheSavedSightingWhenNeverSeenAgain) {
  Pass p;
  savedCall(p, 300, 100);
  const double start = p.h.clock.now() - 400, last = p.h.clock.now() - 100;
  p.h.app->services().calls->resumeOpenCall();
  EXPECT_TRUE(p.h.logged("Quillon: open call: resumed the call from " + DayMemory::clock(start) + " after a relaunch"));
  EXPECT_EQ(p.h.app->call.callStart, start);
  EXPECT_TRUE(QFileInfo::exists(p.openCall())) << "the file stays for the pass to rewrite";
  p.scenes(119, {});
  EXPECT_EQ(p.h.app->call.callStart, start) << "inside the resume grace";
  p.scene({});
  EXPECT_EQ(p.h.app->call.callStart, std::nullopt);
  ASSERT_EQ(p.h.keep.added.size(), 1u);
  EXPECT_EQ(p.h.keep.added[0].to, last);
  EXPECT_FALSE(QFileInfo::exists(p.openCall()));
}

// A call last seen 200 s ago is too old to resume, and with Always On off nothing resumes. Either
// way the file is removed and the call is kept with its saved title and span. The exception is a
// call under a minute, which is dropped with no log line.
TEST(CallPass, ACallNotResumedAtLaunchIsKeptAsItWasAndItsFileRemoved) {
  struct Case {
    const char* name;
    bool alwaysOn;
    double length, ago;
    bool kept;
  };
  const Case cases[] = {
      {"5 minutes, last seen 200 s ago", true, 300, 200, true},
      {"Always On off: never resumed", false, 300, 10, true},
      {"under a minute: dropped", true, 59, 200, false},
  };
  for (const Case& c : cases) {
    Pass p;
    p.h.app->settings.alwaysOn = c.alwaysOn;
    savedCall(p, c.length, c.ago, QStringLiteral("Saved title"));
    const double start = p.h.clock.now() - c.ago - c.length;
    p.h.app->services().calls->resumeOpenCall();
    EXPECT_EQ(p.h.app->call.callStart, std::nullopt) << c.name;
    EXPECT_FALSE(QFileInfo::exists(p.openCall())) << c.name;
    EXPECT_EQ(p.h.logged("Quillon: open call: the call from " + DayMemory::clock(start) +
                         " ended while the app was closed; kept as it was"),
              c.kept)
        << c.name;
    ASSERT_EQ(p.h.keep.added.size(), c.kept ? 1u : 0u) << c.name;
    if (c.kept) {
      EXPECT_EQ(p.h.keep.added[0].from, start - 5);
      EXPECT_EQ(p.h.keep.added[0].event, "Saved title");
      EXPECT_EQ(p.h.keep.added[0].notBefore, p.h.clock.now() + 45);
    }
  }
}

TEST(CallPass, TheMeetingProbeHoldsTheSnapshotWithItsTimeAndTheCalendarSetting) {
  Pass p;
  p.h.calendars.snapshotValue = QJsonObject{{"now", QJsonArray{}}};
  QDir().mkpath(p.support());
  // probe_at is written as the whole second, dropping the .75. calendar_on comes from the setting,
  // which is off here.
  p.h.app->services().calls->writeMeetingProbe(1'780'000'000.75);
  EXPECT_EQ(TestEnv::readFile(p.support() + "/meeting-probe.json"),
            "{\n    \"calendar_on\": false,\n    \"now\": [\n    ],\n    \"probe_at\": 1780000000\n}\n");
}
