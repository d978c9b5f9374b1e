/*
 * Runs the engine's scripts and keeps their answers in the shared console caches. Each job builds
 * an EngineRun from the current settings and passes it to start, which wraps the store callback so
 * it reaches this object only through the weak self_ pointer; the destructor clears that pointer,
 * so answers that arrive later are dropped. Most stores write one cache field and then push state
 * through a hook. Some jobs chain: organize leads to organizeFinished and then a space-cap pass
 * that rereads storage, and an MCP connect or disconnect is followed by a status read.
 */
#include "app/EngineJobs.h"

#include "core/Dispatch.h"
#include "core/Files.h"
#include "core/Json.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <unistd.h>

namespace {
// Scripts take on/off options as the strings "1" and "0".
QString flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Keeps the array only when every element is an object; a non-array, or any non-object element,
// gives an empty array.
QJsonArray objectsOnly(const QJsonValue& value) {
  if (!value.isArray()) return {};
  const QJsonArray array = value.toArray();
  for (const QJsonValue& v : array)
    if (!v.isObject()) return {};
  return array;
}

// Same rule for strings: one non-string element empties the whole list rather than being skipped.
QStringList stringsOnly(const QJsonValue& value) {
  QStringList out;
  if (!value.isArray()) return out;
  for (const QJsonValue& v : value.toArray()) {
    if (!v.isString()) return {};
    out << v.toString();
  }
  return out;
}
}  // namespace

// self_ is a shared box holding this pointer; callbacks hold weak references to it, and the box is
// reset in the destructor.
EngineJobs::EngineJobs(EngineRunner runner, Scheduler& scheduler, QString tempDir, ConsoleCaches& caches, Hooks hooks)
    : runner_(std::move(runner)),
      scheduler_(scheduler),
      tempDir_(std::move(tempDir)),
      hooks_(std::move(hooks)),
      state_(caches),
      self_(std::make_shared<EngineJobs*>(this)) {}

// After this, any callback that locks the box finds null and skips its store.
EngineJobs::~EngineJobs() { *self_ = nullptr; }

void EngineJobs::start(EngineRun run, std::function<void(EngineJobs&, const EngineAnswer&)> store) {
  std::weak_ptr<EngineJobs*> weak = self_;
  runner_.run(run, [weak, store = std::move(store)](const EngineAnswer& answer) {
    // Both checks are needed: the box may be gone, or it may still exist with its pointer cleared
    // by the destructor.
    if (auto self = weak.lock(); self && *self) store(**self, answer);
  });
}

void EngineJobs::pushWhenWindowVisible() {
  if (hooks_.pushWhenWindowVisible) hooks_.pushWhenWindowVisible();
}

void EngineJobs::pushIfVisible() {
  if (hooks_.pushIfVisible) hooks_.pushIfVisible();
}

void EngineJobs::runPreflight() {
  start({QStringLiteral("preflight.py"), {QStringLiteral("--json")}, {}, false}, [](EngineJobs& j, const EngineAnswer& a) {
    if (!a.object) return;
    j.state_.capabilities = objectsOnly(a.object->value(QStringLiteral("capabilities")));
    const QJsonValue ready = a.object->value(QStringLiteral("core_ready"));
    // A missing or non-bool core_ready counts as ready.
    j.state_.coreReady = ready.isBool() ? ready.toBool() : true;
    j.pushWhenWindowVisible();
  });
}

void EngineJobs::runPeople() {
  // Settings, hook and runner are copied here so the background task never reads members; it
  // reaches the object again only through the weak pointer on the main thread.
  const QString root = hooks_.settings().outputDir;
  const auto unnamed = hooks_.unnamedVoices;
  std::weak_ptr<EngineJobs*> weak = self_;
  const EngineRunner runner = runner_;
  const QString engine = runner_.engineDir();
  Dispatch::background([weak, runner, root, engine, unnamed] {
    const EngineAnswer answer = runner.runNow({QStringLiteral("people_data.py"), {QStringLiteral("--json")}, {}, false});
    if (!answer.object) return;
    QJsonArray voices;
    // The unnamed-voices hook is called on the background thread with a window of 3 days.
    if (unnamed) voices = unnamed(root, engine, 3);
    Dispatch::toMain([weak, answer, voices] {
      auto self = weak.lock();
      if (!self || !*self) return;
      EngineJobs& j = **self;
      j.state_.people = objectsOnly(answer.object->value(QStringLiteral("people")));
      j.state_.peopleHidden = stringsOnly(answer.object->value(QStringLiteral("hidden")));
      j.state_.unnamedVoices = voices;
      j.pushWhenWindowVisible();
      // Contact matching runs only when all three of these hold: the grant hook exists, it answers
      // true, and a match hook is set.
      if (j.hooks_.contactsGranted && j.hooks_.contactsGranted() && j.hooks_.matchContacts) j.hooks_.matchContacts();
    });
  });
}

void EngineJobs::runModels() {
  start({QStringLiteral("models_data.py"), {QStringLiteral("--json")}, {}, false}, [](EngineJobs& j, const EngineAnswer& a) {
    if (!a.object) return;
    j.state_.modelsData = *a.object;
    j.pushWhenWindowVisible();
  });
}

void EngineJobs::runBackupStatus() {
  const EngineSettings s = hooks_.settings();
  start({QStringLiteral("markdown_export.py"),
         {QStringLiteral("--json"), QStringLiteral("--rec-dir"), s.outputDir, QStringLiteral("--out"), s.backupDir}},
        [](EngineJobs& j, const EngineAnswer& a) {
          // Unlike the jobs that need a JSON object, this one returns only when the script failed
          // to start, so any started run replaces the cached backup state.
          if (!a.started) return;
          j.state_.backupState = a.orEmpty();
          j.pushIfVisible();
        });
}

void EngineJobs::runPrivacy() {
  const EngineSettings s = hooks_.settings();
  start({QStringLiteral("privacy.py"),
         {QStringLiteral("--rec-dir"), s.outputDir, QStringLiteral("--out-dir"), s.backupDir, QStringLiteral("--openai-set"),
          flag(s.openaiKeySet), QStringLiteral("--max-privacy"), flag(s.maxPrivacy), QStringLiteral("--calendar"),
          flag(s.calendarOn), QStringLiteral("--icloud-sync"), flag(s.icloudSync), QStringLiteral("--transcribe-engine"),
          s.transcribeEngine, QStringLiteral("--summarize-engine"), s.summarizeEngine}},
        [](EngineJobs& j, const EngineAnswer& a) {
          if (!a.started) return;
          j.state_.privacyData = a.orEmpty();
          j.pushIfVisible();
        });
}

void EngineJobs::enforceSpaceCap() {
  const EngineSettings s = hooks_.settings();
  // A cap below 1 GB means no cap: nothing is enforced and storage is only read.
  if (s.spaceCapGB < 1) {
    runStorage();
    return;
  }
  start({QStringLiteral("storage.py"),
         {QStringLiteral("--rec-dir"), s.outputDir, QStringLiteral("--cap-gb"), QString::number(s.spaceCapGB),
          QStringLiteral("--enforce")}},
        [](EngineJobs& j, const EngineAnswer& a) {
          // After enforcing, storage is read again so the cache shows what remains.
          if (a.started) j.runStorage();
        });
}

void EngineJobs::runStorage() {
  const EngineSettings s = hooks_.settings();
  QStringList args{QStringLiteral("--rec-dir"), s.outputDir};
  // The cap is passed only when it is set, e.g. spaceCapGB 20 adds "--cap-gb 20".
  if (s.spaceCapGB >= 1) args << QStringLiteral("--cap-gb") << QString::number(s.spaceCapGB);
  start({QStringLiteral("storage.py"), args}, [](EngineJobs& j, const EngineAnswer& a) {
    if (!a.started) return;
    j.state_.storageData = a.orEmpty();
    j.pushIfVisible();
  });
}

void EngineJobs::runCalendarMatch() {
  const EngineSettings s = hooks_.settings();
  // With the calendar off, the cached match is cleared and pushed, so the console stops showing an
  // old result.
  if (!s.calendarOn) {
    state_.calendarData = QJsonObject();
    pushIfVisible();
    return;
  }
  const std::optional<QJsonArray> events = hooks_.calendarEvents ? hooks_.calendarEvents() : std::nullopt;
  // No events, or no temporary directory to write them into, means the job does not run and the
  // cache is left as it was.
  if (!events || tempDir_.isEmpty()) return;
  // A file per run, so overlapping runs never remove each other's events.
  const QString path = tempDir_ + QStringLiteral("/marrowby-calendar-%1-%2.json").arg(::getpid()).arg(++eventsFiles_);
  // If the events file cannot be written the script is not started.
  if (!Files::writeAtomically(path, QJsonDocument(*events).toJson(QJsonDocument::Compact))) return;
  // A timed removal as well as the removal in the callback, so the file goes even if no answer
  // ever arrives.
  scheduler_.after(eventsFileLifetime, [path] { QFile::remove(path); });
  const qsizetype count = events->size();
  start({QStringLiteral("calendar_match.py"), {QStringLiteral("--rec-dir"), s.outputDir, QStringLiteral("--events"), path}},
        [path, count](EngineJobs& j, const EngineAnswer& a) {
          QFile::remove(path);
          if (!a.started) return;
          QJsonObject data = a.orEmpty();
          // The number of events sent is added to the script's answer, e.g. 12 events give
          // event_count 12.
          data.insert(QStringLiteral("event_count"), static_cast<qint64>(count));
          j.state_.calendarData = data;
          j.pushIfVisible();
        });
}

void EngineJobs::runMeta() {
  const EngineSettings s = hooks_.settings();
  start({QStringLiteral("meta.py"), {QStringLiteral("--rec-dir"), s.outputDir, QStringLiteral("--json")}},
        [](EngineJobs& j, const EngineAnswer& a) {
          if (!a.started) return;
          // The answer goes to the applyMeta hook instead of a cache field.
          if (j.hooks_.applyMeta) j.hooks_.applyMeta(a.orEmpty());
          j.pushIfVisible();
        });
}

void EngineJobs::runMcp(const QString& action) {
  static const QStringList actions{QStringLiteral("status"), QStringLiteral("connect"), QStringLiteral("disconnect")};
  // Unknown actions are ignored, and so is any action while one is still running.
  if (!actions.contains(action) || state_.mcpBusy) return;
  state_.mcpBusy = true;
  // Pushed before starting so the console can show the busy state.
  pushWhenWindowVisible();
  start({QStringLiteral("quill_mcp.py"), {action}, {}, false}, [action](EngineJobs& j, const EngineAnswer& a) {
    // Cleared first, even when the script failed to start, so the flag never sticks and the status
    // run below is not blocked by it.
    j.state_.mcpBusy = false;
    if (!a.started) return;
    if (action == QLatin1String("status")) {
      j.state_.mcpState = a.orEmpty();
    } else {
      j.state_.mcpLast = a.orEmpty();
      // After a connect or disconnect, the status is read again to refresh mcpState.
      j.runMcp(QStringLiteral("status"));
    }
    j.pushWhenWindowVisible();
  });
}

void EngineJobs::runOrganize() {
  const QString key = hooks_.openaiKey ? hooks_.openaiKey() : QString();
  const EngineSettings s = hooks_.settings();
  const bool allLocal = s.transcribeEngine == QLatin1String("local") && s.summarizeEngine == QLatin1String("local");
  if (state_.organizing) return;
  // A run that uses any non-local engine needs a key and needs maximum privacy to be off; an
  // all-local run needs neither.
  if (!allLocal && (s.maxPrivacy || key.isEmpty())) return;
  state_.organizing = true;
  pushWhenWindowVisible();
  EngineRun run{QStringLiteral("organize.py"), {}, {}, false, organizeLimit_};
  run.extraEnv.insert(QStringLiteral("MARROWBY_REC_DIR"), s.outputDir);
  run.extraEnv.insert(QStringLiteral("MARROWBY_TRANSCRIBE_ENGINE"), s.transcribeEngine);
  run.extraEnv.insert(QStringLiteral("MARROWBY_ANALYZE_ENGINE"), s.summarizeEngine);
  // An empty value removes the variable: the key never reaches an all-local run.
  run.extraEnv.insert(QStringLiteral("OPENAI_API_KEY"), allLocal ? QString() : key);
  start(run, [](EngineJobs& j, const EngineAnswer& a) {
    j.state_.organizing = false;
    if (!a.started) {
      // A failed start still pushes, so the console drops the organizing state.
      j.pushWhenWindowVisible();
      return;
    }
    j.organizeFinished();
  });
}

// Follow-up work after a finished organize run, in this order: day diary, backup status, optional
// backup and sync, then the space cap, which ends with a storage reread.
void EngineJobs::organizeFinished() {
  if (hooks_.runDayMemoryDiary) hooks_.runDayMemoryDiary();
  runBackupStatus();
  const EngineSettings s = hooks_.settings();
  // Automatic backup needs a backup directory as well as the setting.
  if (s.autoBackup && !s.backupDir.isEmpty() && hooks_.runBackupNow) hooks_.runBackupNow();
  if (s.icloudSync && hooks_.runIcloudSync) hooks_.runIcloudSync();
  enforceSpaceCap();
  pushWhenWindowVisible();
}

void EngineJobs::loadDiary() {
  const auto bytes = Files::read(hooks_.settings().outputDir + QStringLiteral("/diary.json"));
  // A missing file, or contents that do not decode as a JSON object, leave the previous diary in
  // place.
  if (!bytes) return;
  if (auto diary = Json::decodeObject(*bytes)) state_.diary = *diary;
}

void EngineJobs::runLaunchReads() {
  runPreflight();
  runPeople();
  runModels();
  runBackupStatus();
  runPrivacy();
  enforceSpaceCap();
  // Guarded here because with the calendar off, runCalendarMatch would clear the cache and push
  // instead of reading.
  if (hooks_.settings().calendarOn) runCalendarMatch();
  runMeta();
}
