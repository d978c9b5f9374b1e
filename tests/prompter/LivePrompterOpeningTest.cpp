/*
 * Drives LivePrompterOpening and the LivePrompterBridge it makes. FakeHost logs each recorder and
 * shell action in `done`, and FakePrompter logs window and start/stop calls. The tests check the
 * order in which a bridge start weighs the transcript setting, permission and the current
 * recording. They check that finishing a bridge detaches the line handler and that a bridge
 * outliving its opening refuses. They check that the stop request acts only on a running
 * recording, and that a call's title and goal are trimmed, matched and cut.
 */
#include "prompter/LivePrompterOpening.h"
#include "support/TestEnv.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {
// A recorder and shell whose state the test sets; what is done to them is listed in order.
struct FakeHost {
  // By default nothing records, transcription is on, system audio is off, permission is granted,
  // starts succeed and captures are paused. Each case changes only what it needs.
  bool recording = false, mic = false, transcribe = true, systemAudio = false, granted = true;
  bool startSucceeds = true, paused = true, separate = false, autoSession = true;
  QStringList done;
  std::function<void(const QString&, const QString&)> onLine;

  // Every callback captures this, so the PrompterHost must not outlive its FakeHost. Each test
  // keeps f alive longer than the opening built from it.
  PrompterHost host() {
    PrompterHost h;
    h.recording = [this] { return recording; };
    h.micOn = [this] { return mic; };
    h.transcribeEnabled = [this] { return transcribe; };
    h.systemAudioEnabled = [this] { return systemAudio; };
    h.screenRecordingGranted = [this] { return granted; };
    h.requestScreenRecording = [this] { done << "request"; };
    // Stopping clears both flags, so the restart that follows begins from nothing running.
    h.stopRecorder = [this] {
      done << "stop";
      recording = mic = false;
    };
    h.setSeparateVoices = [this](bool on) { separate = on; };
    h.startMicTranscription = [this] { done << "micTranscription"; };
    h.stopMicTranscription = [this] { done << "noMicTranscription"; };
    h.clearCapturesPaused = [this] { paused = false; };
    // recording and mic follow startSucceeds. A failed start therefore leaves nothing running and
    // returns false, which the bridge answers with kCouldNotStart.
    h.startRecorder = [this](bool withMic) {
      done << (withMic ? "start+mic" : "start");
      recording = startSucceeds;
      mic = startSucceeds && withMic;
      return startSucceeds;
    };
    h.refreshAndPush = [this] { done << "push"; };
    h.clearAutoSession = [this] { autoSession = false; };
    // Keeps whatever handler the opening installs. The tests call it to feed lines, and an empty
    // handler means the bridge has detached.
    h.setOnLine = [this](std::function<void(const QString&, const QString&)> handler) { onLine = std::move(handler); };
    h.updateSpeakerSplit = [this] { done << "split"; };
    return h;
  }
};

// The setters store their argument, and start, stop and openWindow append to calls. match returns
// the first session whose title equals the text ignoring case, without trimming, so any trimming
// the tests rely on happens in LivePrompterOpening.
class FakePrompter : public PrompterService {
 public:
  std::vector<LiveSession> catalogue;
  QString goal, status;
  std::optional<LiveSession> selected;
  std::vector<LiveSession> sessions;
  QStringList calls;
  void setGoal(const QString& g) override { goal = g; }
  void setSessions(const std::vector<LiveSession>& s) override { sessions = s; }
  void select(const LiveSession& s) override { selected = s; }
  void setStatus(const QString& s) override { status = s; }
  void start() override { calls << "start"; }
  void stop() override { calls << "stop"; }
  void openWindow(bool front) override { calls << (front ? "window+front" : "window"); }
  std::vector<LiveSession> loadSessions() const override { return catalogue; }
  std::optional<LiveSession> match(const QString& text, const std::vector<LiveSession>& in) const override {
    for (const LiveSession& s : in)
      if (s.title.compare(text, Qt::CaseInsensitive) == 0) return s;
    return std::nullopt;
  }
};

const QString kTranscriptOff =
    QStringLiteral("Live transcript is off in Quillon's Settings. Turn it on, then press Start again.");
const QString kScreenRecording =
    QStringLiteral("Quillon needs Screen Recording to hear the call. Allow it, reopen Quillon, then press Start again.");
const QString kCouldNotStart = QStringLiteral("Recording could not start; see Settings in Quillon.");
}  // namespace

TEST(LivePrompterBridge, StartDecidesInItsOrder) {
  struct Case {
    const char* name;
    std::function<void(FakeHost&)> given;
    bool mic, separate;
    std::optional<QString> answer;
    QStringList done;
  };
  // The rules in order: transcript off wins even without permission. Missing permission with
  // system audio only asks. A recording without the microphone is stopped and restarted with it.
  // With the microphone already on, only its transcription is added or removed, following
  // `separate`.
  const std::vector<Case> cases = {
      {"transcript off answers first, even without Screen Recording",
       [](FakeHost& f) {
         f.transcribe = false;
         f.systemAudio = true;
         f.granted = false;
       },
       true, true, kTranscriptOff, {}},
      {"system audio without Screen Recording asks and changes nothing else",
       [](FakeHost& f) {
         f.systemAudio = true;
         f.granted = false;
       },
       true, true, kScreenRecording, {"request"}},
      {"a recording without the microphone starts again with it",
       [](FakeHost& f) { f.recording = true; }, true, true, std::nullopt, {"stop", "start+mic", "push"}},
      {"a recording with the microphone only adds its transcription",
       [](FakeHost& f) { f.recording = f.mic = true; }, true, true, std::nullopt, {"micTranscription", "push"}},
      {"one voice: the microphone's own transcription stops", [](FakeHost& f) { f.recording = f.mic = true; }, true,
       false, std::nullopt, {"noMicTranscription", "push"}},
      {"nothing recording and the start fails",
       [](FakeHost& f) { f.startSucceeds = false; }, false, true, kCouldNotStart, {"start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost f;
    c.given(f);
    const bool wasSeparate = f.separate;
    FakePrompter prompter;
    LivePrompterOpening opening(prompter, f.host());
    EXPECT_EQ(opening.makeBridge().start(c.mic, c.separate), c.answer);
    EXPECT_EQ(f.done, c.done);
    // The two refusals return before setSeparateVoices, so `separate` keeps its earlier value.
    // Every other answer applies the requested one.
    const bool changed = c.answer != kTranscriptOff && c.answer != kScreenRecording;
    EXPECT_EQ(f.separate, changed ? c.separate : wasSeparate);
    const bool started = f.done.contains(QStringLiteral("start")) || f.done.contains(QStringLiteral("start+mic"));
    // This holds even for the failed start, whose done is {"start"}, so a start attempt clears the
    // pause whether or not it succeeds.
    EXPECT_EQ(f.paused, !started);  // a start clears the pause
  }
}

TEST(LivePrompterBridge, LinesFinishAndAGoneApplication) {
  FakeHost f;
  FakePrompter prompter;
  auto opening = std::make_unique<LivePrompterOpening>(prompter, f.host());
  LivePrompterBridge bridge = opening->makeBridge();
  QStringList heard;
  bridge.subscribe([&](const QString& source, const QString& text) { heard << source + QLatin1Char(':') + text; });
  ASSERT_TRUE(f.onLine);
  // The host passes the text first and the source second, and the subscriber gets them the other
  // way round: "hello" and "mic" become "mic:hello".
  f.onLine(QStringLiteral("hello"), QStringLiteral("mic"));
  EXPECT_EQ(heard, QStringList{QStringLiteral("mic:hello")});
  f.separate = true;
  // finish clears the handler, turns off separate voices, and logs noMicTranscription then split,
  // in that order.
  bridge.finish();
  EXPECT_FALSE(f.onLine);
  EXPECT_FALSE(f.separate);
  EXPECT_EQ(f.done, (QStringList{"noMicTranscription", "split"}));

  f.recording = f.mic = true;
  // With the opening gone, the bridge reports nothing recording although the host says otherwise,
  // and a start is refused. So the bridge must not reach the host once its opening is destroyed.
  opening.reset();
  EXPECT_FALSE(bridge.isRecording());
  EXPECT_FALSE(bridge.micOn());
  EXPECT_EQ(bridge.start(true, true), QStringLiteral("Quillon is not ready."));
}

TEST(LivePrompterOpening, TheStopRequestStopsOnlyARunningRecording) {
  FakeHost f;
  FakePrompter prompter;
  LivePrompterOpening opening(prompter, f.host());
  opening.openLivePrompter();
  EXPECT_EQ(prompter.calls, QStringList{QStringLiteral("window+front")});
  ASSERT_TRUE(prompter.bridge());
  // Nothing is recording, so the request neither stops nor pushes and leaves the auto session on.
  prompter.postStopRecording();
  EXPECT_TRUE(f.done.isEmpty());
  EXPECT_TRUE(f.autoSession);
  f.recording = true;
  // A second opening while recording; one stop request then gives one "stop" and one "push". A
  // doubled observer would log each twice.
  opening.openLiveCall(QStringLiteral("open"), std::nullopt, std::nullopt);  // a second connection, one observer
  prompter.postStopRecording();
  EXPECT_EQ(f.done, (QStringList{"stop", "push"}));
  EXPECT_FALSE(f.autoSession);
}

TEST(LivePrompterOpening, TheLinkStartsWithItsGoalAndTitle) {
  const std::vector<LiveSession> catalogue = {{QStringLiteral("a1"), QStringLiteral("Pricing call")},
                                              {QStringLiteral("b2"), QStringLiteral("Hiring")}};
  auto run = [&](FakePrompter& prompter, const std::optional<QString>& title, const std::optional<QString>& goal) {
    FakeHost f;
    prompter.catalogue = catalogue;
    LivePrompterOpening opening(prompter, f.host());
    opening.openLiveCall(QStringLiteral("start"), title, goal);
    // Polls until the prompter logs a call, because the calls may come after openLiveCall returns.
    EXPECT_TRUE(TestEnv::waitFor([&] { return !prompter.calls.isEmpty(); }));
    EXPECT_TRUE(prompter.bridge());
  };
  {
    FakePrompter prompter;
    // The title is matched after trimming and ignoring case. A 600-character goal is cut to 500.
    run(prompter, QStringLiteral("  pricing CALL\n"), QString(600, QLatin1Char('g')));
    EXPECT_EQ(prompter.goal, QString(500, QLatin1Char('g')));
    EXPECT_EQ(prompter.sessions, catalogue);
    EXPECT_EQ(prompter.selected, catalogue[0]);
    EXPECT_EQ(prompter.calls, QStringList{QStringLiteral("start")});
  }
  {  // only spaces: the selection stays as it was
    FakePrompter prompter;
    // A title of only spaces counts as none: no selection is made, and the start still happens.
    run(prompter, QStringLiteral("   "), std::nullopt);
    EXPECT_FALSE(prompter.selected);
    EXPECT_EQ(prompter.calls, QStringList{QStringLiteral("start")});
  }
  {
    FakePrompter prompter;
    // An unknown title sets a status, opens the window without bringing it to the front, and does
    // not start.
    run(prompter, QStringLiteral(" Board review "), std::nullopt);
    EXPECT_EQ(prompter.status, QStringLiteral("No open Claude session is titled “Board review”. Pick one, then press Start."));
    EXPECT_EQ(prompter.calls, QStringList{QStringLiteral("window")});
  }
  {  // a goal is cut between characters as a person counts them, never inside one
    FakePrompter prompter;
    const QString face = QString::fromUtf8("\xF0\x9F\x99\x82");  // one character, two UTF-16 units
    // That is 501 characters in 503 UTF-16 units. Keeping 500 characters keeps one face whole (501
    // units), where a cut at 500 units would split it.
    run(prompter, std::nullopt, QString(499, QLatin1Char('g')) + face + face);
    EXPECT_EQ(prompter.goal, QString(499, QLatin1Char('g')) + face);
  }
  FakeHost f;
  FakePrompter prompter;
  LivePrompterOpening opening(prompter, f.host());
  // The "stop" action only calls the prompter's stop.
  opening.openLiveCall(QStringLiteral("stop"), std::nullopt, std::nullopt);
  EXPECT_EQ(prompter.calls, QStringList{QStringLiteral("stop")});
}
