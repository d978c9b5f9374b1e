#pragma once
#include "app/AppState.h"
#include "app/DialogText.h"
#include "app/DisplayChangeLog.h"
#include "app/Options.h"
#include "app/RunningMarker.h"
#include "app/StatusLine.h"
#include "app/services/Services.h"
#include "calls/RestartGuard.h"
#include "calls/RosterBeat.h"
#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "core/Settings.h"
#include "platform/keychain/SecretStore.h"
#include "platform/loginitem/LoginItem.h"
#include "platform/paths/AppPaths.h"
#include "platform/session/SessionBus.h"

#include <QByteArray>
#include <QJsonObject>
#include <atomic>
#include <functional>
#include <memory>

// Everything the delegate is built from: its clock and timers, settings,
// folders, the neighbouring services and the platform objects. Nothing is
// reached through a global, so a test hands in fakes.
struct AppEnvironment {
  Scheduler* scheduler = nullptr;
  UserDefaults* defaults = nullptr;
  AppPaths paths;
  Services services;
  SessionBus* bus = nullptr;      // null: no session bus
  // Another copy holds the lock file (the guard that also works without a bus).
  std::function<bool()> otherCopyHoldsLock = [] { return false; };
  SessionWatch* watch = nullptr;  // null: no lock or sleep notices
  DisplaySource* display = nullptr;
  SecretStore* secrets = nullptr;
  LoginItem* loginItem = nullptr;  // null: no login-item service
  CommandLine commandLine{QStringList{QStringLiteral("quillon")}};
  ProcessProbe probe;
  // This copy was started by a person in front (the second copy's hand-over).
  std::function<bool()> startedInFront = [] { return false; };
  // The application has focus (the wizards' quiet hold).
  std::function<bool()> isActive = [] { return false; };
  // Who is on a call: the call window's readers (null: not read).
  RosterCapture::Readers roster;
  std::function<void(int code)> exitNow;  // ends the process at once
  std::function<void()> terminate;        // orderly quit: the run loop ends, then applicationWillTerminate
  std::function<void(const QByteArray&)> writeStderr;
  // Asks a modal question; true when the owner confirmed. Null: declined.
  std::function<bool(const DialogText&)> confirm;
  std::function<QString(const char*)> environment = [](const char* name) { return qEnvironmentVariable(name); };
  QString developerToolsDir = QStringLiteral("/Library/Developer/CommandLineTools");
  QString version;  // the build version, computed once at launch
  QString executable;  // this program's path, for a fresh reading and a relaunch
};

// The one application delegate: owner of the shell's state on the main
// thread, put together by `applicationDidFinishLaunching`, driven by the
// one-second tick and stopped by `applicationWillTerminate`.
class AppDelegate {
 public:
  explicit AppDelegate(AppEnvironment env);
  ~AppDelegate();
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // Launch and quit.
  void applicationDidFinishLaunching();
  // Adds the launch options that need the windows (the console's doors).
  std::function<void(OptionTable&)> launchDoors;
  void applicationWillTerminate();
  bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
  void showWindowFromBroadcast(const QMap<QString, QString>& userInfo);

  // The self-updater's hooks and the update-ready card.
  void configureUpdater();
  void presentUpdateReadyCard(const QString& version);
  void dismissUpdateReadyCard();
  // The main thread's answer to "may an install wait?", kept current for the
  // updater's threads (waiting on the main thread from there can deadlock).
  void publishUpdaterSnapshot();
  // Quiet lets a thing that was not asked for show; when it does not, the hold is logged.
  bool quietLets(const QString& what) const;

  // The device status report: whether this computer is listening, for the
  // feedback service. No side effects.
  QJsonObject diderReport() const;

  // Settings.
  void loadSettings();
  void readSettingFields();
  void settingsChangedOnDisk();
  void persist();
  void restoreExpiredOffSwitches();
  bool pauseWhenLocked() const;
  void setPauseWhenLocked(bool on);
  bool bleedCheckOn() const;
  static constexpr double offHoldSeconds = 86400;

  // The login item and the settings that turning Always On on switches on together.
  void setLaunchAtLogin(bool on);
  bool loginItemIsOn() const;
  void applyAlwaysOnBundle();

  // Running marker and the capture-health log.
  void noteUncleanExit();
  void sweepWriteLeftovers();
  QString runningMarker() const;
  void writeHealth(const QJsonObject& row);
  SerialQueue& fileQueue() { return fileQ_; }

  void refreshKeyState();
  QString captureStateForDisplayLog() const;
  // Starting a recording by hand: the Record menu item, the hot key, the
  // tray's start, the console's start and the start on launch all come here.
  void startManual() { manualStart_.startManual(); }
  void startConversationKeeping();

  // The tick and the beat.
  void everySecond();
  void tick();
  void alwaysOnBeat();
  void callHealthTick();
  // Starts the level pump when it stopped (it stops while no level shows).
  void wakeLevelPump();

  // Day-record wiring, lock, sleep and the control broadcasts.
  void wireDayMemory();
  void screenLocked();
  void screenUnlocked();
  void willSleep();
  void didWake();

  // Capture health, the lid, the capture watch and mic truth (every tick).
  void checkCaptureHealth();
  void lidMoved(bool closed);
  QJsonObject macStateForHealth() const;
  void healSystemAudio();
  void watchStall();
  void readMicTruth();
  // Asks a fresh copy of this executable whether Screen Recording reads
  // granted; none when it does not answer in 5 s. Off the main thread.
  static std::optional<bool> freshScreenRecordingReading(const QString& executable);
  // Starts a script that waits for this process to end and starts the
  // executable again, then quits.
  void relaunchInBackground();
  static const QString lidNote;
  void controlBroadcast(const QString& name, const QString& object);

  // Delete everything: asks, deletes the local record, then the account's
  // copy, and tells the owner.
  void menuDeleteEverything();
  static DialogText deleteEverythingDialog();

  // Transcript intake and console pushes.
  // `heardAt`: when the words' audio ended; unset: now.
  void appendTranscript(const QString& final, const QString& volatileText, std::optional<double> heardAt = {});
  void layeredMissed(const QString& text, double at);
  // The level book's seconds (uptime) a phrase that ended at `at` spans.
  std::pair<long long, long long> phraseSeconds(const QString& text, double at) const;
  void updateSpeakerSplit();
  // The recorder's interruption notice: shown as the console's capture notice.
  void captureInterrupted(const QString& notice, bool goesOn);
  std::optional<QString> currentCallPartner() const;
  void scheduleTranscriptPush();
  void pushState(bool includeIcons, bool freshReads);
  void pushMenuState();
  static constexpr double transcriptPushGap = 0.35;
  static inline long long pushCount = 0;

  // Derived values.
  qint64 recSegmentMin() const { return settings.alwaysOn ? 15 : settings.segmentMin; }
  QString savedDir() const { return settings.outputDir + QStringLiteral("/Saved"); }
  bool recording() const { return s_.capture->running(); }
  const Services& services() const { return s_; }

  // State, family by family (main thread).
  AppSettings settings;
  TickCounters counters;
  CallState call;
  AppSessions appSessions;
  HandoffState handoff;
  LockHealthState lock;
  ConsoleCaches caches;
  UiFlags ui;
  RestartGuard restartGuard;
  bool dayMemoryWired = false;
  bool zonesWatched = false;
  bool lightWatched = false;
  const double launchedAt;
  const QString& version() const { return env_.version; }
  static const QStringList& meetingApps();
  static const QStringList& excludeApps();

 private:
  enum class Instance { Alone, Exited, HandingOver };
  Instance enforceSingleInstance();
  void handOver();
  void migrateAlwaysOnRetention();
  void noteUnreadableSettings();
  void installCaptureCallbacks();
  CallHooks callHooks();
  void startTimers();
  void levelPumpStep();
  void wireManualStart();
  void launchRecording();
  void launchWizards(bool firstRun);
  void step(const char* name) {
    if (s_.trace) s_.trace->note(name);
  }
  double now() const { return scheduler_.clock().now(); }
  double uptime() const { return scheduler_.clock().uptime(); }
  // Delayed work that does nothing once the delegate is gone.
  void later(double seconds, std::function<void()> fn);
  void appendLive(const QString& text);

  AppEnvironment env_;
  Scheduler& scheduler_;
  UserDefaults& d_;
  Services s_;
  SerialQueue fileQ_;
  std::unique_ptr<DisplayChangeLog> displayLog_;
  std::unique_ptr<RosterBeat> roster_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Work the delegate hands to another thread holds this gate while it runs;
  // the destructor closes it and so waits for such work to finish.
  struct Gate {
    std::mutex lock;
    bool open = true;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::vector<Scheduler::TaskId> timers_;
  ManualStart manualStart_;
  std::shared_ptr<std::atomic<bool>> deferInstall_ = std::make_shared<std::atomic<bool>>(false);
  bool markerWritten_ = false;
  bool terminationObserved_ = false;
  bool launched_ = false;
  bool levelPumping_ = false;
};
