// Every microphone on a private sound server whose sources carry made-up
// device properties, with a stand-in UPower on a private bus for the lid:
// the headset rule, an extra microphone joining and leaving, the lid.
#include "app/RecorderCapture.h"
#include "capture/CaptureTestAudio.h"
#include "StopAndDecode.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/log/FakeLogSink.h"
#include "platform/power/UPowerPowerSource.h"
#include "support/PulseTools.h"
#include "support/StandInUPower.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>
#include <csignal>

using namespace CaptureTestAudio;
using PulseTools::pactl;

namespace {
// TestEnv::waitFor is given a condition that never holds, so each call lasts its full ms.
void spin(int ms) { TestEnv::waitFor([] { return false; }, ms); }

// A source with the given properties over the monitor of its own null sink
// (the sink plays into it); answers the two modules.
QStringList fakeDevice(const QString& name, const QString& props, const QString& sinkProps = QString()) {
  // The null sink at 48 kHz is named name + "-in". The remap source reads that sink's monitor, so
  // anything played into name-in reaches the source that carries the made-up properties.
  QStringList sinkArgs{"load-module", "module-null-sink", "sink_name=" + name + "-in", "rate=48000"};
  // The properties are wrapped in quotes so a list with spaces stays one module argument.
  if (!sinkProps.isEmpty()) sinkArgs << "sink_properties=\"" + sinkProps + "\"";
  const QString sink = pactl(sinkArgs);
  const QString source = pactl({"load-module", "module-remap-source", "master=" + name + "-in.monitor",
                                "source_name=" + name, "source_properties=\"" + props + "\""});
  // The source module comes first, so unload removes the remapped source before the sink whose
  // monitor it reads.
  return {source, sink};
}
void unload(const QStringList& modules) {
  // Modules are unloaded one at a time, in list order.
  for (const QString& m : modules) pactl({"unload-module", m});
}

// This waits only for the player to start, not to finish. A caller can start players on several
// sinks at once and wait on each later; the returned pointer owns the process.
std::unique_ptr<QProcess> play(const QString& sink, const QString& wav) {
  auto p = std::make_unique<QProcess>();
  p->start("paplay", {"--device=" + sink, wav});
  p->waitForStarted();
  return p;
}

// The loudest amplitude of one frequency over the whole recording.
double strongest(const std::vector<float>& all, double hz) {
  double best = 0;
  // Windows are 9600 samples long (0.2 s at 48 kHz) and step by 2400. For 48000 samples that gives
  // offsets 0 to 38400, which is 17 windows. A recording shorter than one window returns 0.
  for (std::size_t off = 0; off + 9600 <= all.size(); off += 2400) best = std::max(best, amplitudeAt(all, off, 9600, hz));
  return best;
}

// Members are destroyed in reverse order, so capture, rec, power and upower go before audio, and
// the log sink outlives them all.
struct EveryMic : ::testing::Test {
  FakeLogSink log;
  PulseAudioSystem audio;
  MainScheduler scheduler;
  QString dir = TestEnv::freshDir("rec");
  QString media = TestEnv::freshDir("media");
  std::unique_ptr<StandInUPower> upower;
  std::unique_ptr<UPowerPowerSource> power;
  std::unique_ptr<Recorder> rec;
  std::unique_ptr<RecorderCapture> capture;
  // These are the module indices returned by fakeDevice; each test unloads its own.
  QStringList headset, builtIn;

  // The log sink is set first so that lines logged while the objects are built are kept. The
  // UPower object starts with the lid present and open, on mains power. The power source listens
  // on a session-bus connection named system.
  void SetUp() override {
    AppLog::setSink(&log);
    ASSERT_TRUE(audio.available()) << "no private PulseAudio server";
    upower = std::make_unique<StandInUPower>(
        QVariantMap{{"LidIsPresent", true}, {"LidIsClosed", false}, {"OnBattery", false}});
    ASSERT_TRUE(upower->registered());
    power = std::make_unique<UPowerPowerSource>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("system")));
    rec = std::make_unique<Recorder>(audio, scheduler);
    // No defaults object is passed here.
    capture = std::make_unique<RecorderCapture>(*rec, audio, nullptr, power.get());
    // The headset sink carries the same device.string as its source; the underscored descriptions
    // are the names that appear in the log lines checked below.
    headset = fakeDevice("headset", "device.bus=bluetooth device.string=bt:hs1 device.description=Headset",
                         "device.string=bt:hs1");
    builtIn = fakeDevice("builtin", "device.form_factor=internal device.bus=pci device.description=Built-in_Mic");
  }
  // capture holds a reference to *rec, so it is reset first. The pause lets shutdown work finish
  // before the log sink is cleared.
  void TearDown() override {
    capture.reset();
    rec.reset();
    spin(300);
    AppLog::setSink(nullptr);
  }
  // Returns ExtraMics::noDevice when no source has this name, for example after its modules are
  // unloaded.
  std::uint32_t indexOf(const QString& name) {
    for (const AudioDevice& d : audio.sources())
      if (d.name == name) return d.index;
    return ExtraMics::noDevice;
  }
  // QStringList::contains matches a whole line exactly. The filter calls elsewhere match
  // substrings.
  bool saw(const QString& line) const { return log.lines().contains(line); }
  bool waitLine(const QString& line, int ms = 15000) {
    return TestEnv::waitFor([&] { return saw(line); }, ms);
  }
  // The session is passed on so that the length of the decoded audio can be checked against it.
  std::vector<float> stopAndDecode(SessionTimer* session = nullptr) {
    return CaptureTestAudio::stopAndDecode(*rec, dir, session);
  }
};
}  // namespace

TEST_F(EveryMic, AHeadsetInputRecordsTheBuiltInMicAndAUsbMicIsMixedBesideIt) {
  pactl({"set-default-source", "headset"});
  SessionTimer session;
  ASSERT_TRUE(rec->start(true, dir, "128k", 1));
  session.started();
  // With the headset as default, the recorder is expected to log that it takes the built-in mic as
  // its override.
  ASSERT_TRUE(waitLine("Quillon: mic: Headset is a headset; recording Built-in_Mic so it stays in music mode"));
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }));
  EXPECT_EQ(rec->mainMicOverride(), indexOf("builtin"));
  // Kept so the test can check that the encoder process outlives the extra-mic rebuild.
  const long long pid = rec->encoderPid();

  // The USB mic appears after recording has started, so it has to join as an extra beside the main
  // input.
  const QStringList usb = fakeDevice("usbmic", "device.bus=usb device.description=USB_Mic");
  ASSERT_TRUE(waitLine("Quillon: every mic: 1 more microphone(s) beside Headset: USB_Mic"));
  spin(500);
  // A tone on each, then one voice heard by both.
  auto a = play("builtin-in", toneWav(media, 2, 300, 0.4));
  // The tones differ, 300 Hz on the built-in mic and 1000 Hz on the USB mic, so each input can be
  // found in the mix on its own.
  auto b = play("usbmic-in", toneWav(media, 2, 1000, 0.4));
  a->waitForFinished(10000);
  b->waitForFinished(10000);
  // The same 600 Hz file at level 0.3 plays into both mics. Two copies at full level would come to
  // about 0.6; the limit of 0.42 below rules that out.
  const QString voice = toneWav(media, 2, 600, 0.3);
  auto c = play("builtin-in", voice);
  auto d = play("usbmic-in", voice);
  c->waitForFinished(10000);
  d->waitForFinished(10000);

  // The extra goes: only the extras are rebuilt, the encoder runs on.
  const QString rebuilt = "Quillon: every mic: the microphones changed; rebuilding the extra mics";
  // The count is taken beforehand so only a rebuild logged after the unload satisfies the wait;
  // the earlier join may already have logged the same line.
  const auto before = log.lines().count(rebuilt);
  unload(usb);
  ASSERT_TRUE(TestEnv::waitFor([&] { return log.lines().count(rebuilt) > before; }, 15000));
  EXPECT_EQ(rec->encoderPid(), pid);
  EXPECT_TRUE(rec->micCaptureRunning());
  // Losing an extra must not trigger a lid rebuild or a headset-rule change of the main mic.
  EXPECT_TRUE(log.lines().filter("rebuilding the mic").filter("lid").isEmpty());
  EXPECT_TRUE(log.lines().filter("the headset rule changed the main mic").isEmpty());
  spin(1000);
  const std::vector<float> all = stopAndDecode(&session);
  const double kept = static_cast<double>(all.size()) / 48000.0;
  // The decoded length must match the session within 0.5 s, so the extra-mic rebuild left no gap.
  EXPECT_TRUE(session.holds(kept, 0.5)) << session.describe(kept).toStdString() << " (no gap)";
  EXPECT_GT(strongest(all, 300), 0.1) << "the main microphone's tone";
  EXPECT_GT(strongest(all, 1000), 0.1) << "the extra microphone's tone";
  EXPECT_LT(strongest(all, 600), 0.42) << "one voice on both microphones is not doubled";
  // The USB modules are already gone; only the two from SetUp remain.
  unload(headset + builtIn);
}

TEST_F(EveryMic, TheLidClosingOverTheBuiltInMicMakesTheUsbMicTheMainInput) {
  // Loaded before start, so the USB mic is an extra from the first build, with the built-in mic as
  // main.
  const QStringList usb = fakeDevice("usbmic", "device.bus=usb device.description=USB_Mic");
  pactl({"set-default-source", "builtin"});
  std::vector<bool> lidMoves;
  capture->setOnLid([&](bool closed) { lidMoves.push_back(closed); });
  ASSERT_TRUE(rec->start(true, dir, "64k", 1));
  ASSERT_TRUE(waitLine("Quillon: every mic: 1 more microphone(s) beside Built-in_Mic: USB_Mic"));
  EXPECT_EQ(rec->mainMicOverride(), ExtraMics::noDevice);
  EXPECT_TRUE(capture->mainMicBuiltIn());
  // Lets the device changes made during set-up be handled before the lid moves.
  spin(2000);  // the set-up's own device changes have been reacted to

  // Timed from the property change, so the 1.5 s settle can be checked, with 100 ms of slack.
  QElapsedTimer settled;
  settled.start();
  upower->set("LidIsClosed", true);
  ASSERT_TRUE(waitLine("Quillon: mic: the lid closed; rebuilding the mic"));
  EXPECT_GE(settled.elapsed(), 1400) << "the lid settles 1.5 s first";
  // The callback must fire exactly once, with closed set to true.
  EXPECT_EQ(lidMoves, std::vector<bool>{true});
  EXPECT_EQ(capture->lidClosed(), std::optional<bool>(true));
  // Once the built-in mic is under a closed lid, the USB mic becomes the main-mic override.
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->mainMicOverride() == indexOf("usbmic"); }, 10000));
  ASSERT_TRUE(TestEnv::waitFor([&] { return rec->micCaptureRunning(); }, 10000));
  EXPECT_FALSE(capture->mainMicBuiltIn());
  EXPECT_TRUE(log.lines().filter("the headset rule changed the main mic").isEmpty()) << "the lid's own rebuild";
  stopAndDecode();
  unload(usb + headset + builtIn);
}

// No UPower object is registered, so nothing answers for the lid. The lid must read as unknown,
// battery as false and the light recorder as inactive, and no line containing "error" in any case
// may be logged.
TEST(EveryMicNoUPower, TheLidIsUnknownAndTheLightRecorderInactive) {
  FakeLogSink log;
  AppLog::setSink(&log);
  PulseAudioSystem audio;
  MainScheduler scheduler;
  UPowerPowerSource power(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("system")));
  Recorder rec(audio, scheduler);
  RecorderCapture capture(rec, audio, nullptr, &power);
  capture.startLightRecorder([](bool) {});
  EXPECT_EQ(capture.lidClosed(), std::nullopt);
  EXPECT_FALSE(capture.onBattery());
  EXPECT_FALSE(capture.lightRecorderActive());
  EXPECT_TRUE(log.lines().filter("error", Qt::CaseInsensitive).isEmpty()) << log.lines().join('\n').toStdString();
  AppLog::setSink(nullptr);
}
