/*
 * Drives the light recorder's pieces on made-up inputs: the hardware reading, the battery switch
 * on a fake power source, the mic-truth verdicts and status fields, and the batching and filtering
 * of Remember lines that wait for the charger. Each group builds its own fixtures and reports
 * through the shared check, and run calls the groups in order.
 */
#include "selftest/LightRecorderSelfTest.h"

#include "capture/LightRecorder.h"
#include "capture/MicTruth.h"
#include "core/Settings.h"
#include "dayrecord/DeferredRemember.h"
#include "platform/power/FakePowerSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace LightRecorderSelfTest {
namespace {
QString s(const char* text) { return QString::fromUtf8(text); }

const QString air = QStringLiteral("MacBook Air (15-inch, M5)");
const QString studio = QStringLiteral("Mac Studio (M5 Ultra)");

// A light recorder on a made-up machine and power source.
bool activeFor(const QString& product, long long memGB, bool onBattery, UserDefaults* defaults = nullptr) {
  // Power and recorder are locals. The recorder is declared second and so destroyed first, which
  // means its pointer to power never outlives power. active() true means the light mode is holding
  // work back, as the battery checks read it.
  FakePowerSource power;
  power.battery = onBattery;
  LightRecorder light(&power, defaults, {product, memGB});
  light.start([](bool) {});
  return light.active();
}

void hardware(const SelfTestCheck& check) {
  using HardwareClass::isLight;
  // The third argument is the hardwareClass setting: nullopt means no setting, and an empty string
  // also falls back to the reading.
  check(isLight(air, 32, std::nullopt), s("light recorder: the MacBook Air 15-inch (M5) is light (fanless)"));
  check(!isLight(studio, 64, std::nullopt), s("decoy: the Mac Studio is not light"));
  check(!isLight(s("MacBook Pro (16-inch, M5 Max)"), 48, std::nullopt), s("decoy: the MacBook Pro 16-inch is not light"));
  // Memory alone can make a machine light: this 14-inch with 16 GB is light, while the 16-inch
  // with 48 GB is not.
  check(isLight(s("MacBook Pro (14-inch, M5)"), 16, std::nullopt), s("light recorder: a 16 GB Mac is light"));
  check(isLight(studio, 64, s("light")) && !isLight(air, 8, s("heavy")) && isLight(air, 64, QString()),
        s("light recorder: the hardwareClass setting overrides the reading"));
}

void battery(const SelfTestCheck& check) {
  check(activeFor(air, 16, true), s("light recorder: an Air on battery waits for the charger"));
  check(!activeFor(air, 16, false), s("decoy: an Air on the charger runs everything"));
  check(!activeFor(studio, 64, true), s("decoy: a heavy Mac on battery runs everything"));
  // The settings file lives in a temporary folder that is removed when battery returns.
  const QTemporaryDir work(QDir::tempPath() + QStringLiteral("/quillon-light-XXXXXX"));
  UserDefaults defaults(work.filePath(QStringLiteral("settings.json")));
  defaults.set(QStringLiteral("lightRecorder"), false);
  check(!activeFor(air, 16, true, &defaults), s("decoy: the setting off runs everything"));
}

MicTruth::Mic mic(const char* name, bool builtIn, int window, int live) {
  MicTruth::Mic m;
  m.name = s(name);
  m.builtIn = builtIn;
  m.window = window;
  m.live = live;
  return m;
}

// Each second is numbered from 0 and carries the same three level values, giving a steady level
// for n seconds.
std::vector<LevelBook::Sec> seconds(int n, float db, float lo, float hi) {
  std::vector<LevelBook::Sec> out;
  for (int i = 0; i < n; ++i) out.push_back({i, db, lo, hi});
  return out;
}

void micTruth(const SelfTestCheck& check) {
  using MicTruth::verdict;
  const auto builtInMic = mic("MacBook Air Microphone", true, 60, 0);
  // The first flag is whether the recorder runs, and a false one yields the default verdict. The
  // second is whether the lid is closed. With the third false, as in the external-mic check, a
  // closed lid still hears.
  const auto lid = verdict(true, true, true, {builtInMic});
  check(!lid.hearing && lid.state == s("lid closed") && lid.note == MicTruth::lidNote,
        s("mic truth: a closed lid on the built-in mic is not hearing, and says to plug in a mic"));
  check(verdict(true, true, true, {}).state == s("lid closed"),
        s("mic truth: the lid is decided at once, before any level history"));
  check(verdict(true, true, false, {mic("DJI Mic 2", false, 60, 40)}).hearing,
        s("mic truth: lid closed with the DJI as the main mic is hearing"));
  check(verdict(true, true, true, {builtInMic, mic("USB Mic", false, 60, 12)}).hearing,
        s("mic truth: lid closed, another mic carrying sound is hearing"));
  check(verdict(true, false, true, {mic("MacBook Air Microphone", true, 60, 60)}).hearing,
        s("control: lid open, a live built-in mic is hearing"));
  const auto silent = verdict(true, false, true, {builtInMic, mic("USB Mic", false, 60, 0)});
  check(!silent.hearing && silent.state == s("silent") && silent.note == MicTruth::silentNote,
        s("mic truth: a minute of digital silence on every mic is not hearing"));
  // A ten-second window with no live seconds still counts as hearing, whereas the sixty-second
  // window at 290 counts as silent.
  check(verdict(true, false, true, {mic("MacBook Air Microphone", true, 10, 0)}).hearing,
        s("decoy: ten seconds of history is too little to call a mic silent"));
  check(verdict(true, false, true, {builtInMic, mic("USB Mic", false, 60, 30)}).hearing,
        s("decoy: one silent mic beside a live one is still hearing"));
  check(verdict(false, false, true, {mic("USB Mic", false, 60, 60)}) == MicTruth::Verdict{},
        s("decoy: a stopped recorder is not hearing"));

  // Real levels: exact zeros and a quiet room, as the level book measures them.
  LevelBook book;
  // Two one-second blocks of exact zeros at 48000 samples per second, noted at 100 and 101; asking
  // for 100 to 100 yields a single second.
  std::vector<float> zeros(48000, 0.0f);
  book.note(s("main"), zeros, 48000, 100.0);
  book.note(s("main"), zeros, 48000, 101.0);
  const MicTruth::Mic zero = MicTruth::summarize(s("main"), true, book.seconds(s("main"), 100, 100));
  check(zero.window == 1 && zero.live == 0, s("mic truth: exact zeros measure as no live seconds"));
  // A steady -62 dB room counts all 40 seconds as live with no speech, while -30 dB counts all 20
  // as speech, so only exact zeros read as dead.
  const MicTruth::Mic room = MicTruth::summarize(s("room"), false, seconds(40, -62, -70, -55));
  const MicTruth::Mic talk = MicTruth::summarize(s("talk"), false, seconds(20, -30, -45, -20));
  check(room.live == 40 && room.speech == 0 && talk.speech == 20,
        s("mic truth: a quiet room measures live, with its speech seconds counted"));

  // The last argument carries the light recorder's state with 7 Remember lines waiting, and that
  // count must appear under light_recorder.
  const QJsonObject status = MicTruth::statusFields(lid, true, true, s("MacBook Air Microphone"), {builtInMic},
                                                    {true, true, true, 7});
  const QJsonObject lightPart = status.value(s("light_recorder")).toObject();
  check(status.value(s("recorder_running")).toBool() && status.value(s("lid_closed")).toBool() &&
            status.value(s("mic_note")).toString() == MicTruth::lidNote &&
            lightPart.value(s("remember_lines_waiting")).toInt() == 7,
        s("mic truth: the status file carries the recorder, the lid, the note and the waiting Remember lines"));
}

void deferred(const SelfTestCheck& check) {
  const double t0 = 1'780'000'000;
  // dayOf names the UTC day by whole days since the epoch, and dayStart is the UTC midnight at or
  // before t0. The midnight fixture therefore sits on both sides of a dayOf change.
  auto dayOf = [](double t) { return QString::number(static_cast<long long>(t) / 86400); };
  const double dayStart = static_cast<double>(static_cast<long long>(t0) / 86400 * 86400);
  std::vector<DayLine> long3{{t0, QString(2000, QLatin1Char('a'))},
                             {t0 + 1, QString(2000, QLatin1Char('b'))},
                             {t0 + 2, QString(2000, QLatin1Char('c'))}};
  // Each line is 2000 characters. Two make 4000, within 5000, but a third would make 6000, so the
  // batch holds 2.
  check(DeferredRemember::nextBatch(long3, 600, 5000, dayOf) == 2, s("deferred Remember: a batch stops at 5,000 characters"));
  std::vector<DayLine> spread{{t0, s("one")}, {t0 + 599, s("two")}, {t0 + 600, s("three")}};
  check(DeferredRemember::nextBatch(spread, 600, 5000, dayOf) == 2, s("deferred Remember: a batch stops at ten minutes"));
  std::vector<DayLine> midnight{{dayStart + 86400 - 10, s("late")}, {dayStart + 86400 + 5, s("early")}};
  check(DeferredRemember::nextBatch(midnight, 600, 5000, dayOf) == 1,
        s("deferred Remember: a batch never crosses into the next day"));
  check(DeferredRemember::nextBatch({}, 600, 5000, dayOf) == 0, s("decoy: nothing waiting is an empty batch"));
  const std::vector<DayLine> waiting{{t0, s("forgotten")}, {t0 + 5, s("secret")}, {t0 + 9, s("kept")}};
  const std::vector<DayLine> dayFile{{t0 + 5, s("secret")}, {t0 + 9, s("kept")}};
  // "forgotten" is gone from the day file, and "secret" sits at the moment the predicate marks
  // confidential, so only "kept" survives.
  const auto kept = DeferredRemember::stillThere(waiting, dayFile, [t0](double t) { return t == t0 + 5; });
  check(kept.size() == 1 && kept.front().text == s("kept"),
        s("deferred Remember: a line Forget removed, or marked confidential, never reaches the model"));
}
}  // namespace

void run(const SelfTestCheck& check) {
  hardware(check);
  battery(check);
  micTruth(check);
  deferred(check);
}
}  // namespace LightRecorderSelfTest
