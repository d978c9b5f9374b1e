#include "app/AppDelegate.h"
#include "app/DesktopShell.h"
#include "core/Log.h"

#include <QUrlQuery>
#include <functional>
#include <map>

// The console commands of the shell's windows and menus, and the state
// document the page shows. The console grows both.

void DesktopShell::handleKtrcap(const QUrl& url) {
  const QString command = url.host();
  const QUrlQuery query(url);
  auto value = [&query](const char* key) { return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded); };
  const std::map<QString, std::function<void()>> plain = {
      {QStringLiteral("menu-pause"), [this] { actions_->toggleCapturesPaused(); }},
      {QStringLiteral("open-folder"), [this] { actions_->openFolder(); }},
      {QStringLiteral("check-updates"), [this] { actions_->menuCheckUpdates(); }},
      {QStringLiteral("resetshortcut"), [this] { hotKeys_->resetRecShortcut(); }},
      {QStringLiteral("organize-now"), [this] { jobs_->runOrganize(); }},
      {QStringLiteral("people-refresh"), [this] { jobs_->runPeople(); }},
      {QStringLiteral("models-refresh"), [this] { jobs_->runModels(); }},
      {QStringLiteral("backup-status"), [this] { jobs_->runBackupStatus(); }},
      {QStringLiteral("privacy-refresh"), [this] { jobs_->runPrivacy(); }},
      {QStringLiteral("calendar-refresh"), [this] { jobs_->runCalendarMatch(); }},
  };
  if (const auto it = plain.find(command); it != plain.end()) {
    it->second();
  } else if (command == QLatin1String("start")) {
    startManual();
    statusLine_->refreshStatus();
    app_->pushState(false, true);
  } else if (command == QLatin1String("setshortcut")) {
    hotKeys_->setRecShortcut(value("combo"));
  } else if (command == QLatin1String("mcp")) {
    const QString action = value("cmd");
    jobs_->runMcp(action.isEmpty() ? QStringLiteral("status") : action);
  } else if (command == QLatin1String("set") && value("key") == QLatin1String("appPresence")) {
    if (const auto choice = Presence::fromRaw(value("val").toLongLong())) presence_->set(*choice);
    app_->pushState(false, true);
  } else if (command == QLatin1String("set") && value("key") == QLatin1String("showInDock")) {
    presence_->set(value("val") == QLatin1String("1") ? PresenceChoice::dockOnly : PresenceChoice::menuBar);
    app_->pushState(false, true);
  } else {
    NSLog("Quillon: console command %@ is not handled yet", command);
  }
}

QJsonObject DesktopShell::stateDocument(bool includeIcons, bool freshReads) {
  Q_UNUSED(includeIcons);
  const AppSettings& s = app_->settings;
  const ConsoleCaches& c = app_->caches;
  const QJsonObject slow = reads_->currentSlowReads(freshReads);
  const std::optional<double> startedAt = app_->services().capture->startedAt();
  QJsonObject state{
      {QStringLiteral("recording"), app_->recording()},
      {QStringLiteral("autoSession"), app_->call.autoSession},
      {QStringLiteral("autofollow"), s.autofollow},
      {QStringLiteral("mic"), s.micEnabled},
      {QStringLiteral("startedAt"), startedAt ? *startedAt * 1000.0 : 0.0},
      {QStringLiteral("paused"), s.capturesPaused},
      {QStringLiteral("alwaysOn"), s.alwaysOn},
      {QStringLiteral("retentionHours"), s.retentionHours},
      {QStringLiteral("transcribeEnabled"), s.transcribeEnabled},
      {QStringLiteral("transcript"), c.transcript},
      {QStringLiteral("transcriptLive"), c.transcriptLive},
      {QStringLiteral("transcriptStatus"), c.transcriptStatus},
      {QStringLiteral("captureNotice"), app_->lock.captureNotice},
      {QStringLiteral("systemAudioEnabled"), s.systemAudioEnabled},
      {QStringLiteral("organizing"), c.organizing},
      {QStringLiteral("openaiKeySet"), c.openaiKeySet},
      {QStringLiteral("version"), setup_.version},
      {QStringLiteral("theme"), s.themePref},
      {QStringLiteral("welcome"), c.welcomeFirstRun},
      {QStringLiteral("iconChoice"), s.iconChoice},
      {QStringLiteral("haloStyle"), s.haloStyle},
      {QStringLiteral("recShortcut"), hotKeys_->recCombo()},
      {QStringLiteral("floatingTimer"), s.floatingTimer},
      {QStringLiteral("outputDir"), reads_->displayDir()},
      {QStringLiteral("backupDir"), reads_->displayPath(s.backupDir)},
      {QStringLiteral("lightRecorderStatus"), reads_->lightRecorderStatus()},
      {QStringLiteral("appPresence"), Presence::raw(presence_->choice())},
      {QStringLiteral("showInDock"), Presence::showsDock(presence_->choice())},
      {QStringLiteral("capabilities"), c.capabilities},
      {QStringLiteral("coreReady"), c.coreReady},
      {QStringLiteral("people"), c.people},
      {QStringLiteral("models"), c.modelsData},
      {QStringLiteral("backup"), c.backupState},
      {QStringLiteral("storage"), c.storageData},
      {QStringLiteral("privacy"), c.privacyData},
      {QStringLiteral("calendar"), c.calendarData},
      {QStringLiteral("diary"), c.diary},
      {QStringLiteral("mcp"), c.mcpState},
      {QStringLiteral("mcpBusy"), c.mcpBusy},
  };
  for (auto it = slow.constBegin(); it != slow.constEnd(); ++it) state.insert(it.key(), it.value());
  return state;
}
