/*
 * Adapts a Recorder to the shell's Capture interface. Most methods forward to the recorder, its
 * level book or its microphone facts, while the adapter owns the layered baseline, the microphone
 * hold, the light recorder and the lid stamps. The constructor hands the power source to the
 * recorder and subscribes to lid changes. setCallbacks moves the shell's callbacks into the
 * recorder and wraps the folder-blocked ones around copies of the interruption and health
 * callbacks.
 */
#pragma once
#include "app/services/Capture.h"
#include "capture/AudioScene.h"
#include "capture/ExtraMics.h"
#include "capture/LayeredBaseline.h"
#include "capture/LightRecorder.h"
#include "capture/LevelBook.h"
#include "capture/Recorder.h"
#include "capture/RecordingLiveWork.h"
#include "capture/YouHold.h"
#include "core/Bundle.h"
#include "core/Settings.h"
#include "platform/power/PowerSource.h"

// The recorder the shell talks to: `Recorder` behind the shell's `Capture`
// service, with the audio scene read from the sound server, the level book,
// the layered baseline and the microphone hold, the lid and the battery
// from the power service, and the light recorder.
class RecorderCapture final : public Capture {
 public:
  // power may be null: then the recorder gets a null source, no lid subscription is made, and
  // lidClosed reports nothing.
  RecorderCapture(Recorder& recorder, AudioSystem& audio, UserDefaults* defaults, PowerSource* power = nullptr)
      : r_(recorder), audio_(audio), defaults_(defaults), power_(power), light_(power, defaults) {
    r_.setPowerSource(power);
    if (power_) power_->onLidChanged([this] { lidChanged(); });
  }

  bool running() const override { return r_.isRecording(); }
  // An empty uid from the audio system means there is no default input.
  bool hasDefaultInput() const override { return !audio_.defaultInput().isEmpty(); }
  std::optional<double> startedAt() const override { return r_.startedAt(); }
  float level() const override { return r_.level.load(); }
  QString sessionDir() const override { return r_.sessionDir(); }
  bool start(bool mic, const QString& dir, const QString& bitrate, int segmentMin) override {
    return r_.start(mic, dir, bitrate, segmentMin);
  }
  void stop() override { r_.stop(); }
  bool hasScreenStream() const override { return r_.screenStreamLive(); }
  bool systemAudioEnabled() const override { return r_.systemAudioEnabled(); }
  void setSystemAudioEnabled(bool on) override { r_.setSystemAudioEnabled(on); }
  void applySystemGate() override { r_.applySystemGate(); }
  bool muteSystem() const override { return r_.muteSystem(); }
  void setMuteSystem(bool on) override { r_.setMuteSystem(on); }
  // The flag is written before refreshPace is called, so the refresh sees the new setting, and the
  // same holds for separateVoices below.
  void setTranscribeEnabled(bool on) override {
    r_.transcribeEnabled = on;
    r_.refreshPace();
  }
  bool transcribeEnabled() const override { return r_.transcribeEnabled; }
  // Unlike the two neighbouring setters, this one does not refresh the pace.
  void setIncludeMicInTranscript(bool on) override { r_.includeMicInTranscript = on; }
  bool separateVoices() const override { return r_.separateVoices; }
  void setSeparateVoices(bool on) override {
    r_.separateVoices = on;
    r_.refreshPace();
  }
  void setLevelShown(bool shown) override { r_.setLevelShown(shown); }
  bool micOn() const override { return r_.micOn(); }
  // True when any handler is set, tested through the std::function's bool conversion.
  bool hasLineObserver() const override { return static_cast<bool>(r_.onLine); }
  void setOnLine(std::function<void(const QString&, const QString&)> handler) override { r_.onLine = std::move(handler); }
  void startMicTranscription() override { r_.startMicTranscription(); }
  void stopMicTranscription() override { r_.stopMicTranscription(); }
  void restartYouTranscriber() override { r_.restartYouTranscriber(); }
  void restartMic(double graceFrom) override { r_.restartMic(graceFrom); }
  void restartSystemAudio(double graceFrom) override { r_.restartSystemAudio(graceFrom); }
  void retryStreamIfWaiting() override { r_.retrySystemAudioNow(); }
  // The two folder lambdas copy onCaptureInterrupted and onHealthRow before those members are
  // moved into the recorder below. Swapping the order would capture moved-from functions.
  void setCallbacks(RecorderCallbacks c) override {
    // An unwritable recordings folder is told like any capture notice (the
    // session goes on, its encoder held), and cleared when it takes files.
    r_.recordingsFolder.onBlocked = [told = c.onCaptureInterrupted](const QString& notice) {
      if (told) told(notice, true);
    };
    r_.recordingsFolder.onWritableAgain = [told = c.onCaptureInterrupted, health = c.onHealthRow](const QJsonObject& row) {
      if (health) health(row);
      // An empty notice clears the earlier one, and it is sent after the health row.
      if (told) told(QString(), true);
    };
    r_.onTranscript = std::move(c.onTranscript);
    r_.onTranscriptStatus = std::move(c.onTranscriptStatus);
    r_.onMicFinal = std::move(c.onMicFinal);
    r_.onSplitHeard = std::move(c.onSplitHeard);
    r_.onLayeredFinal = std::move(c.onLayeredFinal);
    r_.onStarted = std::move(c.onStarted);
    r_.onCaptureInterrupted = std::move(c.onCaptureInterrupted);
    r_.onHealthRow = std::move(c.onHealthRow);
    r_.onNotice = std::move(c.onNotice);
  }

  std::vector<AudioProcess> processes() const override {
    std::vector<AudioProcess> out;
    // An empty bundle id becomes nullopt rather than an empty string.
    for (const AudioScene::Proc& p : AudioScene::processes(audio_))
      out.push_back({p.bundle.isEmpty() ? std::nullopt : std::optional<QString>(p.bundle), p.input, p.output});
    return out;
  }
  // Someone other than this application records.
  bool micInUse() const override {
    // Any process taking input counts unless its bundle equals this application's id.
    for (const AudioScene::Proc& p : AudioScene::processes(audio_))
      if (p.input && p.bundle != Bundle::id()) return true;
    return false;
  }
  void setAmbientQuiet(bool quiet) override { RecordingLiveWork::setAmbientQuiet(quiet); }

  CaptureStamps healthStamps() const override {
    const Recorder::HealthStamps h = r_.health();
    // Only these four of the recorder's stamps reach the shell, in this order.
    return {h.start, h.buffer, h.micBuffer, h.micSound};
  }
  std::optional<bool> lidClosed() const override { return power_ ? power_->lidClosed() : std::nullopt; }
  CaptureHealth::LidStamps lidMoves() const override { return lid_; }
  void setOnLid(std::function<void(bool closed)> handler) override { onLid_ = std::move(handler); }
  bool mainMicBuiltIn() const override { return r_.micFacts().mainBuiltIn; }
  QString inputName() const override { return audio_.describe(audio_.defaultInput()); }
  QString defaultInputUid() const override { return audio_.defaultInput(); }
  bool streamBlocked() const override { return r_.streamBlocked(); }
  void clearStreamBlocked() override { r_.clearStreamBlocked(); }
  bool screenRecordingGranted() const override { return Recorder::screenRecordingGranted(); }
  quint32 mainMicOverride() const override { return r_.mainMicOverride(); }
  quint32 defaultInputId() const override { return r_.micFacts().defaultInput; }
  // Falls back to the default input's description when the recorder knows no main microphone name.
  QString mainMicName() const override {
    const QString name = r_.micFacts().mainName;
    return name.isEmpty() ? inputName() : name;
  }
  bool deviceBuiltIn(quint32 id) const override {
    const std::vector<std::uint32_t> builtIn = r_.micFacts().builtInExtras;
    return std::find(builtIn.begin(), builtIn.end(), id) != builtIn.end();
  }

  bool lightRecorderActive() const override { return light_.active(); }
  bool lightClass() const override { return light_.light(); }
  bool onBattery() const override { return light_.onBattery(); }
  void refreshLightRecorder() override { light_.refresh(); }
  void startLightRecorder(std::function<void(bool active)> onChange) override { light_.start(std::move(onChange)); }

  std::optional<QString> mainAway(const std::vector<LevelSecond>& main,
                                  const std::vector<std::pair<QString, std::vector<LevelSecond>>>& extras, double gap,
                                  int need) const override {
    // Each second gets its index as its time, so lists are compared by position and not by clock.
    // The third element of main and of every extra all get t 2.
    auto secs = [](const std::vector<LevelSecond>& in) {
      std::vector<LevelBook::Sec> out;
      for (std::size_t i = 0; i < in.size(); ++i) {
        out.push_back(levelSec(in[i]));
        out.back().t = static_cast<long long>(i);
      }
      return out;
    };
    std::map<QString, std::vector<LevelBook::Sec>> byKey;
    // A key repeated in extras overwrites the earlier one.
    for (const auto& [key, list] : extras) byKey[key] = secs(list);
    return MicHealth::mainAway(secs(main), byKey, static_cast<float>(gap), need);
  }

  std::vector<LevelSecond> levelSeconds(const QString& source, long long from, long long to) const override {
    std::vector<LevelSecond> out;
    // Each level second is reduced to its dB value and whether it was speechy.
    for (const LevelBook::Sec& s : r_.levels.seconds(source, from, to)) out.push_back({s.db, s.speechy()});
    return out;
  }
  QStringList levelKeys() const override {
    QStringList out;
    for (const QString& k : r_.levels.keys()) out << k;
    return out;
  }
  QString levelName(const QString& key) const override { return r_.levels.name(key); }
  bool callQuiet(long long from, long long to) const override { return r_.levels.callQuiet(from, to); }
  bool micCarried(long long from, long long to) const override { return r_.levels.micCarried(from, to); }
  // The layered baseline and the microphone hold (main thread).
  void layeredTick(double now) override { layered_.tick(now); }
  QString layeredWrote(const QString& source, double since, double until, bool withVolatile, double now) const override {
    return layered_.wrote(source, since, until, withVolatile, now);
  }
  int layeredWordsOf(const QString& source, double since, double now) const override {
    return layered_.words(source, since, now);
  }
  int layeredWords(double since) const override { return layered_.layeredWords(since); }
  void youHoldTick(double now, const CallTextLookup& call) override {
    // Reorders the hold's (withVolatile, since, until) into the shell lookup's (since, until,
    // withVolatile). With no lookup, it yields empty text.
    youHold_.tick(now, [&call](bool withVolatile, double since, double until) {
      return call ? call(since, until, withVolatile) : QString();
    });
  }
  void youHoldFlush(const CallTextLookup& call) override {
    // A flush always asks for text without the volatile part.
    youHold_.flush([&call](double since, double until) { return call ? call(since, until, false) : QString(); });
  }
  void setLiveTextCallbacks(std::function<void(const QString&, double)> layeredEmit,
                            std::function<void(const QString&, double)> youEmit,
                            std::function<void(int, double)> youLeft) override {
    layered_.emit = std::move(layeredEmit);
    youHold_.emit = std::move(youEmit);
    youHold_.left = std::move(youLeft);
  }
  void splitHeard(const QString& side, const QString& final, const QString& volatileText, double at) override {
    layered_.splitHeard(side, final, volatileText, at);
  }
  void layeredFinal(const QString& text, double at) override { layered_.layeredFinal(text, at); }
  void youHeard(const QString& text, double at, bool callActive) override { youHold_.heard(text, at, callActive); }
  bool youCallActive(const QString& text, double uptime) const override {
    return YouHold::callActive(r_.levels, text, uptime);
  }
  void resetLayered() override { layered_.reset(); }
  void setMediaGateOn(bool on) override { r_.setMediaGateOn(on); }

  // A stored micAwayDb is used only when it is a number. Otherwise, or without defaults,
  // MicHealth::awayDb is given nothing.
  double micAwayDb() const override {
    std::optional<double> v;
    if (defaults_) {
      const auto stored = defaults_->object(QStringLiteral("micAwayDb"));
      if (stored && stored->isDouble()) v = stored->toDouble();
    }
    return MicHealth::awayDb(v);
  }

 private:
  // The lid moved: its stamps and the delegate first, then the recorder's
  // settled rebuild of the microphone.
  void lidChanged() {
    // Stamps move only when the lid state is known. A close, for example, stores the recorder's
    // uptime in closedUp and tells the delegate true. The recorder's rebuild runs even when the
    // state is unknown.
    const std::optional<bool> closed = lidClosed();
    if (closed) {
      (*closed ? lid_.closedUp : lid_.openedUp) = r_.clock().uptime();
      if (onLid_) onLid_(*closed);
    }
    r_.lidChanged();
  }

  Recorder& r_;
  AudioSystem& audio_;
  UserDefaults* defaults_;
  LayeredBaseline layered_;
  YouHold youHold_;
  PowerSource* power_;
  LightRecorder light_;
  // Uptimes of the last close and the last open, returned by lidMoves.
  CaptureHealth::LidStamps lid_;
  std::function<void(bool)> onLid_;
};
