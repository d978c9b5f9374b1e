/*
 * Runs PulseAudioSystem against a private PulseAudio server whose default source is virtmic and
 * whose default sink is sys. The tests list devices, record a sox tone played with paplay, and
 * watch the client list follow recorders and players. They also check that removing a source ends
 * its stream, that the system reconnects after a server restart, and that a stopped server fails
 * every call quickly. A FakeAudioSystem test checks the fake's buffer-then-silence playback and
 * its removal callback.
 */
#include "platform/audio/FakeAudioSystem.h"
#include "platform/audio/PulseAudioSystem.h"

#include "core/ChildProcess.h"
#include "support/PulseTools.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <csignal>

namespace {
using PulseTools::pactl;

// A tone played into the virtual microphone for as long as the process lives.
QProcess* playTone(const QString& device) {
  // sox writes five seconds of a 440 Hz sine at half volume, loud enough to pass the 0.2 threshold
  // below.
  const QString wav = TestEnv::freshDir("tone") + "/tone.wav";
  ChildRequest r;
  r.program = "sox";
  r.args = {"-n", "-r", "48000", "-c", "1", wav, "synth", "5", "sine", "440", "vol", "0.5"};
  r.timeLimit = 20;
  EXPECT_TRUE(ChildProcess::run(r).ok());
  // The caller owns the process; the recording test holds it in a unique_ptr.
  auto* p = new QProcess;
  // micsink is played into so that the sound comes out of the virtual microphone.
  p->start("paplay", {"--device=" + device, wav});
  p->waitForStarted();
  return p;
}
}  // namespace

TEST(PulseAudioSystem, DevicesAndDefaults) {
  PulseAudioSystem audio;
  // The message names the likely cause when no server is reachable.
  ASSERT_TRUE(audio.available()) << "no private PulseAudio server";
  EXPECT_EQ(audio.defaultInput(), "virtmic");
  EXPECT_EQ(audio.defaultOutput(), "sys");
  EXPECT_EQ(audio.defaultOutputMonitor(), "sys.monitor");
  bool sawMic = false, sawMonitor = false;
  for (const AudioDevice& d : audio.sources()) {
    // Plain assignment means the last matching entry decides: virtmic must be listed as a
    // non-monitor source and sys.monitor as a monitor.
    if (d.name == "virtmic") sawMic = !d.monitor;
    if (d.name == "sys.monitor") sawMonitor = d.monitor;
  }
  EXPECT_TRUE(sawMic);
  EXPECT_TRUE(sawMonitor);
  EXPECT_FALSE(audio.describe("virtmic").isEmpty());
}

TEST(PulseAudioSystem, RecordsWhatPlaysAndListsTheClients) {
  PulseAudioSystem audio;
  ASSERT_TRUE(audio.available());
  std::atomic<long long> samples{0};
  std::atomic<int> loud{0};
  // An empty device name opens the default input.
  auto in = audio.openInput(
      "", AudioStreamSpec{48000, 1, 960},
      [&](const float* s, std::size_t n) {
        // A null block is skipped and counts neither samples nor loudness.
        if (!s) return;
        samples += static_cast<long long>(n);
        // The break counts each block at most once, however many of its samples are loud.
        for (std::size_t i = 0; i < n; ++i)
          if (std::fabs(s[i]) > 0.2f) {
            ++loud;
            break;
          }
      },
      nullptr);
  ASSERT_TRUE(in);
  // Who records and who plays, in one reading.
  const auto roles = [&audio] {
    std::pair<bool, bool> weRecordAndPaplayPlays{false, false};
    const auto clients = audio.clients();
    // An empty optional means the list could not be read; the loop then sees no clients.
    EXPECT_TRUE(clients.has_value());
    for (const AudioClient& c : clients.value_or(std::vector<AudioClient>{})) {
      if (c.appId == "io.quillon.Quillon" && c.input) weRecordAndPaplayPlays.first = true;
      // The player may report its binary as pacat, so both names count.
      if ((c.binary == "paplay" || c.binary == "pacat") && c.output) weRecordAndPaplayPlays.second = true;  // paplay is pacat
    }
    return weRecordAndPaplayPlays;
  };
  // Before the tone starts only our recording stream is present.
  EXPECT_EQ(roles(), std::make_pair(true, false));

  // The list follows a player that comes and goes at once, not at the next
  // full reading (ten seconds on).
  std::unique_ptr<QProcess> player(playTone("micsink"));
  // More than ten loud blocks within 8000 ms shows the tone reaches the recording.
  EXPECT_TRUE(TestEnv::waitFor([&] { return loud.load() > 10; }, 8000));
  EXPECT_GT(samples.load(), 0);
  // The 4000 ms limit is well under the ten seconds to the next full reading, so the list must
  // follow stream events.
  EXPECT_TRUE(TestEnv::waitFor([&] { return roles() == std::make_pair(true, true); }, 4000));
  player->kill();
  player->waitForFinished();
  // Killing the player must remove it from the list while our recording stays.
  EXPECT_TRUE(TestEnv::waitFor([&] { return roles() == std::make_pair(true, false); }, 4000));
  in->stop();
  in->stop();  // twice is harmless
  // Once stopped, our stream must leave the client list as well.
  EXPECT_TRUE(TestEnv::waitFor([&] { return roles() == std::make_pair(false, false); }, 4000));
}

TEST(PulseAudioSystem, ARemovedSourceEndsItsStreamAndIsAnnounced) {
  PulseAudioSystem audio;
  ASSERT_TRUE(audio.available());
  std::atomic<int> added{0}, removed{0};
  // The handler only counts source additions and removals; the index argument is ignored.
  audio.setChangeHandler([&](AudioChange c, std::uint32_t) {
    if (c == AudioChange::sourceAdded) ++added;
    if (c == AudioChange::sourceRemoved) ++removed;
  });
  // A null sink named gone brings a gone.monitor source with it; pactl returns the module index
  // needed to unload it.
  const QString module = pactl({"load-module", "module-null-sink", "sink_name=gone"});
  // Waiting for the addition first ensures gone.monitor exists before it is opened.
  ASSERT_TRUE(TestEnv::waitFor([&] { return added.load() > 0; }));
  std::atomic<bool> ended{false};
  QString why;
  auto in = audio.openInput(
      "gone.monitor", AudioStreamSpec{48000, 2, 960}, [](const float*, std::size_t) {},
      [&](const QString& reason) {
        why = reason;
        ended = true;
      });
  ASSERT_TRUE(in);
  // Unloading the module removes the sink and its monitor while the stream is open.
  pactl({"unload-module", module});
  EXPECT_TRUE(TestEnv::waitFor([&] { return ended.load(); }));
  EXPECT_EQ(why, "the device went away");
  EXPECT_TRUE(TestEnv::waitFor([&] { return removed.load() > 0; }));
  in->stop();
  QString error;
  // An unknown source fails to open and fills the error text.
  EXPECT_FALSE(audio.openInput("no-such-source", AudioStreamSpec{}, nullptr, nullptr, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(FakeAudioSystem, PlaysItsBufferThenSilenceAndEndsOnRemoval) {
  FakeAudioSystem audio;
  // 960 samples at 0.5 with 480-sample blocks make exactly two loud blocks, then silence.
  audio.addSource("fake-mic", std::vector<float>(960, 0.5f));
  std::atomic<int> loud{0}, quiet{0};
  std::atomic<bool> ended{false};
  auto in = audio.openInput(
      "", AudioStreamSpec{48000, 1, 480},
      [&](const float* s, std::size_t) { (s[0] > 0.4f ? loud : quiet)++; }, [&](const QString&) { ended = true; },
      nullptr);
  ASSERT_TRUE(in);
  EXPECT_TRUE(TestEnv::waitFor([&] { return quiet.load() > 2; }));
  EXPECT_EQ(loud.load(), 2);
  // ended is read with no wait, so the fake must call the end callback inside removeSource.
  audio.removeSource("fake-mic");
  EXPECT_TRUE(ended.load());
  in->stop();
  // After stop the fake must hold no streams.
  EXPECT_EQ(audio.openStreams(), 0);
}

TEST(PulseAudioSystem, ConnectsAgainAfterTheServerRestarts) {
  PulseAudioSystem audio;
  ASSERT_TRUE(audio.available());
  std::atomic<int> back{0};
  audio.setChangeHandler([&](AudioChange c, std::uint32_t) {
    if (c == AudioChange::sourceAdded) ++back;
  });
  ChildRequest restart;
  // The script that restarts the server is named by an environment variable and must be set.
  restart.program = qEnvironmentVariable("QUILLON_PULSE_RESTART");
  restart.args = {"--restart"};
  restart.timeLimit = 20;
  ASSERT_FALSE(restart.program.isEmpty());
  ASSERT_TRUE(ChildProcess::run(restart).ok());
  // availability must come back on its own within 8000 ms, without a new PulseAudioSystem.
  EXPECT_TRUE(TestEnv::waitFor([&] { return audio.available(); }, 8000));
  // The change handler set before the restart must still fire, reporting sources as they return.
  EXPECT_TRUE(TestEnv::waitFor([&] { return back.load() > 0; }));
  EXPECT_EQ(audio.defaultInput(), "virtmic");
  auto in = audio.openInput("virtmic", AudioStreamSpec{}, [](const float*, std::size_t) {}, nullptr);
  EXPECT_TRUE(in);
  if (in) in->stop();
}

TEST(PulseAudioSystem, AServerThatStopsAnsweringHoldsNoCallerLong) {
  PulseAudioSystem audio;
  ASSERT_TRUE(audio.available());
  // The server process is needed so the test can pause it.
  const pid_t server = PulseTools::serverPid();
  ASSERT_GT(server, 0);
  std::atomic<long long> delivered{0};
  auto in = audio.openInput("sys.monitor", AudioStreamSpec{48000, 2, 960},
                            [&](const float*, std::size_t n) { delivered += static_cast<long long>(n); }, nullptr);
  ASSERT_TRUE(in);
  // Waiting for data first proves the stream is running before the server stops.
  ASSERT_TRUE(TestEnv::waitFor([&] { return delivered.load() > 0; }));
  // Until resume, the server takes requests but answers none.
  PulseTools::Stopped stopped(server);  // answers nothing until it goes on
  // Each call must fail with an empty result rather than block.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"defaultInput", [&] { EXPECT_EQ(audio.defaultInput(), ""); }},
      {"defaultOutputMonitor", [&] { EXPECT_EQ(audio.defaultOutputMonitor(), ""); }},
      {"sources", [&] { EXPECT_TRUE(audio.sources().empty()); }},
      {"clients", [&] { EXPECT_FALSE(audio.clients().has_value()); }},
      {"openInput",
       [&] {
         QString error;
         EXPECT_FALSE(audio.openInput("virtmic", AudioStreamSpec{}, nullptr, nullptr, &error));
         // The error text must be one that serverMissing recognises.
         EXPECT_TRUE(AudioSystem::serverMissing(error)) << error.toStdString();
       }},
      {"available", [&] { EXPECT_FALSE(audio.available()); }},
  };
  QElapsedTimer all;
  all.start();
  for (const auto& [name, call] : calls) {
    QElapsedTimer t;
    t.start();
    call();
    // No single call may take 2500 ms or more.
    EXPECT_LT(t.elapsed(), 2500) << name;
  }
  // The first call that runs out of time spares the others the wait.
  EXPECT_LT(all.elapsed(), 4000);
  stopped.resume();
  // The open stream carries on, and requests are answered again.
  const long long before = delivered.load();
  // The stream opened before the pause must deliver new samples after resume.
  EXPECT_TRUE(TestEnv::waitFor([&] { return delivered.load() > before; }, 5000));
  // The long limit gives the connection time to answer requests again.
  EXPECT_TRUE(TestEnv::waitFor([&] { return audio.defaultInput() == "virtmic"; }, 40000));
  in->stop();
}
