#pragma once
#include "app/services/ServiceTrace.h"
#include "capture/CaptureHealth.h"
#include "capture/LevelBook.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// What the shell asks of audio capture and live transcription. The default
// does nothing: nothing records, no audio process is seen, no level is known.

// One entry of the system's audio process list.
struct AudioProcess {
  std::optional<QString> bundle;
  bool input = false;
  bool output = false;
};

// The recorder's uptime stamps: started, last buffer toward the encoder,
// last microphone buffer, last microphone buffer that was not all zeros.
struct CaptureStamps {
  double start = 0;
  double buffer = 0;
  double micBuffer = 0;
  double micSound = 0;
};

// One second of one level-book source.
struct LevelSecond {
  double db = -160;
  bool speechy = false;
};

// The level book's second for the rules that read one: its speech flag
// comes back from a swing chosen to give it.
inline LevelBook::Sec levelSec(const LevelSecond& s) {
  const auto db = static_cast<float>(s.db);
  return {0, db, s.speechy ? db - 2 * LevelBook::speechSwingDb : db, db};
}

// The recorder's callbacks into the shell; each may be empty. `heardAt` is
// when the words' audio ended (seconds since 1970), not when they arrived.
struct RecorderCallbacks {
  std::function<void(const QString& final, const QString& volatileText, double heardAt)> onTranscript;
  std::function<void(const QString& status)> onTranscriptStatus;
  std::function<void(const QString& text, double heardAt)> onMicFinal;
  std::function<void(const QString& side, const QString& final, const QString& volatileText, double heardAt)>
      onSplitHeard;
  std::function<void(const QString& text, double heardAt)> onLayeredFinal;
  std::function<void()> onStarted;
  std::function<void(const QString& notice, bool goesOn)> onCaptureInterrupted;
  // A capture-health row to append (a gap capture knows of).
  std::function<void(const QJsonObject& row)> onHealthRow;
  // A notice for the owner (the recordings folder went while recording).
  std::function<void(const QString& title, const QString& text)> onNotice;
};

// What the call audio's split transcriber wrote in a span: (since, until, withVolatile).
using CallTextLookup = std::function<QString(double since, double until, bool withVolatile)>;

class Capture : public TracedService {
 public:
  // The recorder. "running" means its encoder child exists and runs.
  virtual bool running() const { return false; }
  // The sound server has a default input (a microphone to listen with).
  virtual bool hasDefaultInput() const { return false; }
  // When the running recording started (seconds since 1970).
  virtual std::optional<double> startedAt() const { return std::nullopt; }
  // The recorder's current level, 0 to 1 (read by the level pump).
  virtual float level() const { return 0; }
  // Whether a level meter shows (told by the level pump).
  virtual void setLevelShown(bool shown) { (void)shown; }
  virtual QString sessionDir() const { return {}; }
  virtual bool start(bool mic, const QString& dir, const QString& bitrate, int segmentMin) {
    (void)mic, (void)dir, (void)bitrate, (void)segmentMin;
    note("recorder.start");
    return false;
  }
  virtual void stop() { note("recorder.stop"); }
  virtual bool hasScreenStream() const { return false; }
  virtual bool systemAudioEnabled() const { return systemAudio_; }
  virtual void setSystemAudioEnabled(bool on) { systemAudio_ = on; }
  virtual void applySystemGate() { note("recorder.applySystemGate"); }
  virtual bool muteSystem() const { return mute_; }
  virtual void setMuteSystem(bool on) { mute_ = on; }
  virtual void setTranscribeEnabled(bool on) { transcribe_ = on; }
  virtual bool transcribeEnabled() const { return transcribe_; }
  virtual void setIncludeMicInTranscript(bool on) { (void)on; }
  virtual bool separateVoices() const { return separate_; }
  virtual void setSeparateVoices(bool on) { separate_ = on; }
  virtual bool micOn() const { return false; }
  virtual bool hasLineObserver() const { return false; }
  // Final transcript lines as (text, source), for the live prompter; an empty handler removes it.
  virtual void setOnLine(std::function<void(const QString& text, const QString& source)> handler) { (void)handler; }
  virtual void startMicTranscription() { note("recorder.startMicTranscription"); }
  virtual void stopMicTranscription() { note("recorder.stopMicTranscription"); }
  virtual void restartMic(double graceFrom) { (void)graceFrom; note("recorder.restartMic"); }
  virtual void restartSystemAudio(double graceFrom) { (void)graceFrom; note("recorder.restartSystemAudio"); }
  virtual void restartYouTranscriber() { note("recorder.restartYouTranscriber"); }
  // A stream retry 0.5 s after an unlock, when the stream waits for a display.
  virtual void retryStreamIfWaiting() {}
  virtual void setCallbacks(RecorderCallbacks callbacks) { (void)callbacks; }

  // What the delegate's capture-health check and capture watch read: the
  // recorder's uptime stamps, the lid, the main microphone and the default
  // input, and system audio held for want of a grant.
  virtual CaptureStamps healthStamps() const { return {}; }
  virtual std::optional<bool> lidClosed() const { return std::nullopt; }
  virtual CaptureHealth::LidStamps lidMoves() const { return {}; }
  // Called on the main thread when the lid moves (closed or not).
  virtual void setOnLid(std::function<void(bool closed)> handler) { (void)handler; }
  virtual bool mainMicBuiltIn() const { return false; }
  virtual QString inputName() const { return {}; }
  virtual QString defaultInputUid() const { return {}; }
  virtual bool streamBlocked() const { return false; }
  virtual void clearStreamBlocked() {}
  virtual bool screenRecordingGranted() const { return true; }
  // Mic truth: the device recorded in place of the default input (or none),
  // the default input, the main microphone's name and a device's class.
  virtual quint32 mainMicOverride() const { return 0xFFFFFFFFu; }
  virtual quint32 defaultInputId() const { return 0xFFFFFFFFu; }
  virtual QString mainMicName() const { return {}; }
  virtual bool deviceBuiltIn(quint32 id) const { (void)id; return false; }

  // The audio scene. `processes` may run off the main thread.
  virtual std::vector<AudioProcess> processes() const { return {}; }
  virtual bool micInUse() const { return false; }

  // The light recorder (small machine on battery).
  virtual bool lightRecorderActive() const { return false; }
  virtual bool lightClass() const { return false; }
  virtual bool onBattery() const { return false; }
  virtual void refreshLightRecorder() {}
  virtual void startLightRecorder(std::function<void(bool active)> onChange) {
    (void)onChange;
    note("lightRecorder.start");
  }
  // The updater's live-work state.
  virtual void setAmbientQuiet(bool quiet) { (void)quiet; }

  // The layered baseline and the owner's microphone hold.
  virtual void layeredTick(double now) { (void)now; }
  virtual QString layeredWrote(const QString& source, double since, double until, bool withVolatile, double now) const {
    (void)source, (void)since, (void)until, (void)withVolatile, (void)now;
    return {};
  }
  virtual int layeredWordsOf(const QString& source, double since, double now) const {
    (void)source, (void)since, (void)now;
    return 0;
  }
  virtual int layeredWords(double since) const { (void)since; return 0; }
  virtual void youHoldTick(double now, const CallTextLookup& call) { (void)now, (void)call; }
  virtual void youHoldFlush(const CallTextLookup& call) { (void)call; note("youHold.flush"); }
  virtual void setLiveTextCallbacks(std::function<void(const QString&, double)> layeredEmit,
                                    std::function<void(const QString&, double)> youEmit,
                                    std::function<void(int, double)> youLeft) {
    (void)layeredEmit, (void)youEmit, (void)youLeft;
  }
  virtual void splitHeard(const QString& side, const QString& final, const QString& volatileText, double at) {
    (void)side, (void)final, (void)volatileText, (void)at;
  }
  virtual void layeredFinal(const QString& text, double at) { (void)text, (void)at; }
  virtual void youHeard(const QString& text, double at, bool callActive) { (void)text, (void)at, (void)callActive; }
  virtual bool youCallActive(const QString& text, double uptime) const { (void)text, (void)uptime; return false; }
  // A call's start empties the layered baseline.
  virtual void resetLayered() {}
  // The first applied audio scene turns the media gate on; two-channel
  // call audio waits for it too.
  virtual void setMediaGateOn(bool on) { (void)on; }

  // The level book (keys of whole seconds of system uptime) and mic health.
  virtual std::vector<LevelSecond> levelSeconds(const QString& source, long long from, long long to) const {
    (void)source, (void)from, (void)to;
    return {};
  }
  virtual QStringList levelKeys() const { return {}; }
  virtual QString levelName(const QString& key) const { return key; }
  virtual bool callQuiet(long long from, long long to) const { (void)from, (void)to; return true; }
  // The microphones carried the speech of those seconds, no quieter than the
  // system audio: the owner said it. None without a microphone.
  virtual bool micCarried(long long from, long long to) const { (void)from, (void)to; return false; }
  virtual double micAwayDb() const { return 20; }
  // The extra microphone that carries speech while the main one is away.
  virtual std::optional<QString> mainAway(const std::vector<LevelSecond>& main,
                                          const std::vector<std::pair<QString, std::vector<LevelSecond>>>& extras,
                                          double gap, int need) const {
    (void)main, (void)extras, (void)gap, (void)need;
    return std::nullopt;
  }
  virtual bool youStalled(const std::vector<LevelSecond>& blend, const std::vector<LevelSecond>& sys, int youWords,
                          int layeredWords) const {
    (void)blend, (void)sys, (void)youWords, (void)layeredWords;
    return false;
  }

 private:
  bool systemAudio_ = true;
  bool mute_ = false;
  bool transcribe_ = true;
  bool separate_ = false;
};
