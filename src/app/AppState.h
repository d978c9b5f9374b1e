#pragma once
#include "calls/CallState.h"
#include "capture/CaptureHealth.h"
#include "capture/LockHold.h"
#include "capture/MicTruth.h"
#include "core/DistantPast.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <vector>

// The delegate's state, family by family. Every field is main-thread state
// with no observer: a changed setting reaches the settings file only through
// `persist`. Times are seconds since 1970 unless a field says uptime.

// The settings: the working copy that `loadSettings` fills and `persist` saves.
struct AppSettings {
  bool alwaysOn = false;
  bool autoStartOnLaunch = false;
  bool showWindowOnLaunch = false;
  bool launchAtLogin = false;  // mirrors the login item; never stored
  bool autofollow = false;
  bool micEnabled = false;
  bool granolaOnly = false;
  bool systemAudioEnabled = true;
  bool transcribeEnabled = true;
  bool includeMicInTranscript = true;
  bool shareSnapshots = true;
  bool capturesPaused = false;
  bool popUpOnItsOwn = false;
  bool floatingTimer = false;
  QString bitrate = QStringLiteral("64k");
  qint64 segmentMin = 60;
  QString outputDir;  // set from the paths at construction
  qint64 retentionHours = 48;
  qint64 keptAudioDays = 7;
  bool keepScrub = true;
  bool autoKeepCalls = true;
  bool autoKeepCalendar = true;
  bool autoKeepWork = true;
  bool cloudMemory = true;
  QString iconChoice = QStringLiteral("rings-black");
  QString haloStyle = QStringLiteral("D");
  QString vizStyle = QStringLiteral("bars");
  QString themePref = QStringLiteral("system");
  bool maxPrivacy = false;
  QString orgEngine = QStringLiteral("cloud");
  QString transcribeEngine = QStringLiteral("cloud");
  QString summarizeEngine = QStringLiteral("cloud");
  bool icloudSync = false;
  bool calendarOn = false;
  QString backupDir;
  bool autoBackup = false;
  bool backupAudio = false;
  qint64 spaceCapGB = 0;
};

// Counters of the tick and the beat: incremented first, reset at their period.
struct TickCounters {
  qint64 purgeTick = 999;  // so the very first tick purges
  qint64 organizeTick = 0;
  qint64 cloudTick = 0;
  qint64 yesterdayTick = 0;
  qint64 voiceTick = 0;
  qint64 calendarKeepTick = 0;
  qint64 healTick = 0;
  qint64 rosterTick = 0;
};

struct HandoffState {
  bool handoffLocked = false;
  std::optional<double> handoffAwaySince;
  std::optional<double> handoffReturnFrom;
  bool handoffPaged = false;
  std::optional<double> handoffNobodyRaised;
  double handoffMicAt = 0;
  bool handoffHasMic = true;
  QString handoffLine;
  double handoffLineAt = 0;
  std::optional<bool> diderLastListening;
};

using MicVerdict = MicTruth::Verdict;

// The open capture-health episode: its identifier (wall-clock seconds), its
// problem, the uptime of its last restart and how many came before that one.
struct HealthEpisode {
  qint64 episode = 0;
  CaptureHealth::Problem why = CaptureHealth::Problem::streamStopped;
  double restartUp = 0;
  int streak = 0;
};

// Lock, capture-health and microphone state.
struct LockHealthState {
  bool lockedPause = false;
  std::optional<LockHold> lockHold;
  std::optional<double> measurePauseUntil;
  // From the confirm of delete everything until its files are gone: a
  // recorder started meanwhile would lose its first files to the delete.
  int deletesUnderway = 0;
  std::optional<double> sleptAt;
  QString captureNotice;
  bool restartHeldNoted = false;
  std::optional<HealthEpisode> healthOpen;
  double lastHealthRestart = -10000;
  QString healthNote;
  double healthNoteAt = 0;
  std::optional<double> notRecordingSince;
  bool stallSaid = false;
  bool healSaid = false;
  bool healAsking = false;
  std::optional<bool> healFresh;
  std::optional<QString> micAwayNoted;
  double youRestartAt = 0;
  double levelsLoggedAt = 0;
  std::optional<double> lidShutAt;
  double lidGapWrittenAt = 0;
  double lidRowFor = -1;
  MicVerdict micVerdict;
  std::vector<MicTruth::Mic> micMics;
  std::optional<bool> micLid;
  QString micMainName;
  std::pair<quint32, quint32> micNameFor{0xFFFFFFFFu, 0xFFFFFFFFu};
};

// What the console and the status menu show; filled by the Parts named there.
struct ConsoleCaches {
  QString transcript;
  QString transcriptLive;
  QString transcriptStatus;
  bool transcriptPushPending = false;
  double lastPushAt = -1000;  // uptime
  bool welcomeFirstRun = false;
  QJsonArray capabilities;
  bool coreReady = true;
  QString selftestResult;
  bool feedbackSending = false;
  QString feedbackResult;
  QJsonArray people;
  QStringList peopleHidden;
  QJsonArray unnamedVoices;
  QJsonObject modelsData, mcpState, mcpLast, backupState, storageData, privacyData, icloudSyncData, askResult,
      calendarData, recapData, topicsData, soundsData, convoData, diary;
  bool mcpBusy = false;
  QString recapPeriod = QStringLiteral("today");
  QString openConvoKey;
  QStringList metaHidden, metaPinned, metaKept, metaKeptFiles;
  std::map<QString, double> docsTried;
  bool dmBuilding = false;
  std::map<QString, double> dmTried;
  bool organizing = false;
  bool permCache = true;
  bool openaiKeySet = false;
  QString openaiKeyHint;
  bool hubspotSet = false;
  QString accountError;
  std::optional<QJsonObject> slowReads;
  double slowReadsAt = -1000;
  std::optional<QJsonObject> accountReads;
  double accountReadsAt = -1000;
};

// The shell's own window-side flags that outlive the windows themselves.
struct UiFlags {
  QString lastStatusIconKey;
  bool uiLoaded = false;
  double menuPopoverClosedAt = 0;  // uptime
  bool updateCardPresented = false;
  QString updateStatusLine = QStringLiteral("Updates: on");
  double lastToggle = kDistantPast;
};
