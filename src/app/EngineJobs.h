#pragma once
#include "app/AppState.h"
#include "core/EngineRunner.h"
#include "core/Scheduler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The settings a job reads, captured when it starts.
struct EngineSettings {
  QString outputDir;
  QString backupDir;
  bool autoBackup = false;
  bool backupAudio = false;
  int spaceCapGB = 0;
  bool maxPrivacy = false;
  bool calendarOn = false;
  bool icloudSync = false;
  QString transcribeEngine = QStringLiteral("local");
  QString summarizeEngine = QStringLiteral("local");
  bool openaiKeySet = false;
};

// The engine jobs the shell starts: each builds its arguments on the main
// thread, runs its script on the pool and stores the answer in one field of
// the delegate's console caches before the console is refreshed.
class EngineJobs {
 public:
  struct Hooks {
    std::function<EngineSettings()> settings;
    std::function<void()> pushWhenWindowVisible;  // the console state, only while the window shows
    std::function<void()> pushIfVisible;          // the console or the menu, whichever shows
    std::function<QString()> openaiKey;
    // Runs on the pool after the people script: voices not yet named.
    std::function<QJsonArray(const QString& root, const QString& engine, int days)> unnamedVoices;
    std::function<bool()> contactsGranted;
    std::function<void()> matchContacts;
    std::function<void(const QJsonObject&)> applyMeta;
    std::function<std::optional<QJsonArray>()> calendarEvents;
    std::function<void()> runDayMemoryDiary;
    std::function<void()> runBackupNow;
    std::function<void()> runIcloudSync;
  };

  static constexpr double organizeLimitSeconds = 3600;  // a day of audio through a slow engine
  static constexpr double eventsFileLifetime = 300;

  EngineJobs(EngineRunner runner, Scheduler& scheduler, QString tempDir, ConsoleCaches& caches, Hooks hooks);
  ~EngineJobs();

  ConsoleCaches& state() { return state_; }

  void runPreflight();
  void runPeople();
  void runModels();
  void runBackupStatus();
  void runPrivacy();
  void enforceSpaceCap();
  void runStorage();
  void runCalendarMatch();
  void runMeta();
  void runMcp(const QString& action);
  void runOrganize();
  void loadDiary();
  // The first reads of the launch, in their order.
  void runLaunchReads();

  void setOrganizeLimit(double seconds) { organizeLimit_ = seconds; }

 private:
  // Runs a job and hands its answer to `store` on the main thread while the jobs live.
  void start(EngineRun run, std::function<void(EngineJobs&, const EngineAnswer&)> store);
  void pushWhenWindowVisible();
  void pushIfVisible();
  void organizeFinished();

  EngineRunner runner_;
  Scheduler& scheduler_;
  QString tempDir_;
  Hooks hooks_;
  ConsoleCaches& state_;
  double organizeLimit_ = organizeLimitSeconds;
  int eventsFiles_ = 0;
  std::shared_ptr<EngineJobs*> self_;
};
