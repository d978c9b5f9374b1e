#pragma once
#include "app/AppState.h"
#include "app/StatusItem.h"
#include "core/Clock.h"

#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>

class UserDefaults;

// The tray item's tooltip for the recorder's state at `now`.
QString statusTooltip(bool recording, std::optional<double> startedAt, double now, const MicVerdict& verdict,
                      bool capturesPaused, bool autofollow);

// The application in front is a meeting application (the delegate's two
// lists); false when the desktop does not say which one is in front.
bool meetingSignal(const std::optional<QString>& frontmostApp, bool granolaOnly);

// Keeps the tray item's glyph and tooltip in step with the recorder. Main thread.
class StatusLine {
 public:
  struct Inputs {
    std::function<bool()> recording;
    std::function<std::optional<double>()> startedAt;  // seconds since 1970
    std::function<MicVerdict()> micVerdict;
    std::function<QString()> haloStyle;
    std::function<bool()> capturesPaused;
    std::function<bool()> autofollow;
    std::function<void()> updateFloatingTimer;
  };
  // lastStatusIconKey: the delegate's key of the glyph last drawn.
  StatusLine(StatusTray& tray, const Clock& clock, QString& lastStatusIconKey, Inputs inputs);
  void refreshStatus();

 private:
  StatusTray& tray_;
  const Clock& clock_;
  QString& lastStatusIconKey_;
  Inputs in_;
};

// Starting a recording by hand: unpauses, and refuses while system audio
// cannot be captured (a grant only counts in a new process).
struct ManualStart {
  std::function<void()> clearAutoSessionAndNotice;
  std::function<bool()> capturesPaused;
  std::function<void()> unpauseAndPersist;
  std::function<bool()> systemAudioEnabled;
  std::function<bool()> screenRecordingGranted;
  std::function<void()> requestScreenRecording;  // the process's one request
  std::function<bool()> startRecorder;  // mic, folder, bitrate, segment minutes from the settings
  void startManual();
};

// Runs the recordings' zone check once at the first tick and again whenever
// the system time zone changes (stopping the recorder first, so new segment
// names carry the new offset).
class ZoneWatch {
 public:
  struct Hooks {
    std::function<void(const QString& reason)> checkSegmentZones;
    std::function<void()> stopRecorderIfRunning;
    std::function<QString()> systemZone;  // the system's zone id, read now
  };
  explicit ZoneWatch(Hooks hooks);
  // Called every tick.
  void watchSegmentZones();
  bool watching() const { return zonesWatched_; }

 private:
  Hooks hooks_;
  bool zonesWatched_ = false;
  QString zone_;
};

// One zone check of the recordings folder: the migration pass renames what
// the zone change left reading wrong, the ledger it hands back is stored
// when it changed, and each rename gets a line in
// "Transcripts/zone-moves.jsonl" with the summary in the log.
struct ZoneCheck {
  QString root;  // the recordings folder
  UserDefaults* defaults = nullptr;  // holds the ledger
  double now = 0;
  QTimeZone zone = QTimeZone::systemTimeZone();
};
void checkSegmentZones(const QString& reason, const ZoneCheck& check);

// The battery light recorder turned on or off: the device report changes,
// and back on the charger the waiting conversation work catches up.
struct LightRecorderHooks {
  std::function<void()> diderStatusChanged;
  std::function<void()> keepConversationsCurrent;  // without forcing
  std::function<void()> keepDocsCurrent;
};
void lightRecorderChanged(bool active, const LightRecorderHooks& hooks);
