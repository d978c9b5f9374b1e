/*
 * Dispatches console commands that arrive as URLs: the host names the command and the query
 * carries its parameters. Parameter-free commands come from a lookup table, then named branches
 * and checkedCommand handle those that take parameters. Most branches then call commonTail so the
 * status line and the consoles show the result. setCommand writes settings and persists them.
 * stateDocument gathers settings, caches and slow reads into the JSON the page shows.
 */
#include "app/AppDelegate.h"
#include "app/ConsoleParams.h"
#include "app/DesktopShell.h"
#include "core/Log.h"

#include <QDate>
#include <QUrlQuery>
#include <functional>
#include <map>

// The console commands of the shell's windows and menus, and the state
// document the page shows. The console grows both.

void DesktopShell::handleKtrcap(const QUrl& url) {
  // Example: a URL with host "set" and query key=mic&val=1 reaches setCommand("mic", "1").
  const QString command = url.host();
  const QUrlQuery query(url);
  auto value = [&query](const char* key) { return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded); };
  // Built on every call; these commands run without commonTail. "live-call" captures url by
  // reference, which this call outlives.
  const std::map<QString, std::function<void()>> plain = {
      {QStringLiteral("menu-pause"), [this] { actions_->toggleCapturesPaused(); }},
      {QStringLiteral("open-folder"), [this] { actions_->openFolder(); }},
      {QStringLiteral("open-remember"), [this] { actions_->openRemember(); }},
      {QStringLiteral("check-updates"), [this] { actions_->menuCheckUpdates(); }},
      {QStringLiteral("resetshortcut"), [this] { hotKeys_->resetRecShortcut(); }},
      {QStringLiteral("organize-now"), [this] { jobs_->runOrganize(); }},
      {QStringLiteral("people-refresh"), [this] { jobs_->runPeople(); }},
      {QStringLiteral("models-refresh"), [this] { jobs_->runModels(); }},
      {QStringLiteral("backup-status"), [this] { jobs_->runBackupStatus(); }},
      {QStringLiteral("privacy-refresh"), [this] { jobs_->runPrivacy(); }},
      {QStringLiteral("calendar-refresh"), [this] { jobs_->runCalendarMatch(); }},
      {QStringLiteral("delete-everything"), [this] { app_->menuDeleteEverything(); }},
      {QStringLiteral("grant"), [this] { openers_->openScreenRecordingSettings(); }},
      {QStringLiteral("open-screen-recording"), [this] { openers_->openScreenRecordingSettings(); }},
      {QStringLiteral("open-privacy"), [this] { openers_->openPrivacy(); }},
      {QStringLiteral("account-signin"), [this] { startAccountSignIn(); }},
      {QStringLiteral("account-signout"), [this] { accountSignOut(); }},
      {QStringLiteral("live-call"), [this, &url] { liveCallCommand(url); }},
  };
  // The table is tried first, so a name there never reaches the branches below.
  if (const auto it = plain.find(command); it != plain.end()) {
    it->second();
  } else if (command == QLatin1String("start")) {
    startManual();
    commonTail();
  } else if (command == QLatin1String("stop")) {
    // Stopping also ends the auto session, so the call pass does not treat the recording as its
    // own.
    app_->services().capture->stop();
    app_->call.autoSession = false;
    commonTail();
  } else if (command == QLatin1String("menu-open")) {
    // With no view parameter the name "recorder" is passed, which menuOpen does not list, so it
    // opens "listen".
    menuOpen(query.hasQueryItem(QStringLiteral("view")) ? value("view") : QStringLiteral("recorder"));
    commonTail();
  } else if (command == QLatin1String("setshortcut")) {
    hotKeys_->setRecShortcut(value("combo"));
  } else if (command == QLatin1String("mcp")) {
    const QString action = value("cmd");
    // An empty or missing cmd asks for "status".
    jobs_->runMcp(action.isEmpty() ? QStringLiteral("status") : action);
  } else if (command == QLatin1String("set")) {
    setCommand(value("key"), value("val"));
    commonTail();
  } else if (checkedCommand(command, query)) {
    commonTail();
  } else if (command == QLatin1String("request-mic")) {
    // No microphone grant exists here: the desktop's sound input settings instead.
    app_->services().permissions->openPane(PrivacyPane::microphone);
    commonTail();
  } else {
    // Unknown commands are only logged.
    NSLog("Quillon: console command %@ is not handled yet", command);
  }
}

// The commands whose parameters are checked before use; false when the
// command is none of them.
bool DesktopShell::checkedCommand(const QString& command, const QUrlQuery& query) {
  auto param = [&query](const char* key) -> ConsoleParams::Param {
    const QString k = QString::fromLatin1(key);
    const QString v = query.queryItemValue(k, QUrl::FullyDecoded);
    // Absent and empty parameters are treated alike, as missing.
    if (!query.hasQueryItem(k) || v.isEmpty()) return std::nullopt;
    return v;
  };
  AppSettings& s = app_->settings;
  if (command == QLatin1String("set-icon")) {
    // Applied only when listedKey accepts the key; otherwise nothing is saved.
    if (const auto key = ConsoleParams::listedKey(param("key"), Icons::kIcons())) {
      s.iconChoice = *key;
      app_->persist();
      app_->services().console->applyIcon(*key, true);
    }
  } else if (command == QLatin1String("set-halo")) {
    if (const auto key = ConsoleParams::listedKey(param("key"), Icons::kHaloStyles())) {
      s.haloStyle = *key;
      app_->persist();
      statusLine_->refreshStatus();
    }
  } else if (command == QLatin1String("voice-candidates")) {
    const auto label = ConsoleParams::voiceLabel(param("label"));
    const auto day = ConsoleParams::day(param("day"));
    // A missing name is passed as an empty string; label and day stay optional.
    app_->services().graph->voiceCandidates(param("name").value_or(QString()), label, day);
  } else if (command == QLatin1String("record-baa")) {
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Today's date as yyyy-MM-dd goes in with the date, version and url parameters; the result's
    // fields are stored as given.
    const ConsoleParams::Baa baa = ConsoleParams::baa(param("date"), param("version"), param("url"), today);
    UserDefaults& d = *setup_.defaults;
    d.set(QStringLiteral("baaOnFile"), true);
    d.set(QStringLiteral("baaSignedAt"), baa.signedAt);
    d.set(QStringLiteral("baaVersion"), baa.version);
    d.set(QStringLiteral("baaDocUrl"), baa.docUrl);
  } else {
    return false;
  }
  return true;
}

// After a command the tray item and every console show its outcome.
void DesktopShell::commonTail() {
  statusLine_->refreshStatus();
  // Runs after refreshStatus, so the tray is updated before consoles receive the pushed state.
  app_->pushState(false, true);
}

void DesktopShell::menuOpen(const QString& view) {
  // The popover is closed before the window is shown.
  popover_->close();  // the window takes over from the popover
  host_->showWindow(false);
  if (view == QLatin1String("settings")) {
    // Settings also refreshes the MCP status as it opens.
    host_->selectConsoleView(QStringLiteral("settings"));
    jobs_->runMcp(QStringLiteral("status"));
    return;
  }
  static const QStringList views = {QStringLiteral("timeline"), QStringLiteral("listen"),  QStringLiteral("diary"),
                                    QStringLiteral("recap"),    QStringLiteral("topics"),  QStringLiteral("people"),
                                    QStringLiteral("ask"),      QStringLiteral("models"),  QStringLiteral("privacy"),
                                    QStringLiteral("help"),     QStringLiteral("settings")};
  // Any unlisted view falls back to "listen".
  host_->selectConsoleView(views.contains(view) ? view : QStringLiteral("listen"));
}

// "set": one settings key and its value; every setting is saved after it.
void DesktopShell::setCommand(const QString& key, const QString& val) {
  AppSettings& s = app_->settings;
  Capture& capture = *app_->services().capture;
  // Only the exact text "1" means on; "true" or "yes" read as off.
  const bool on = val == QLatin1String("1");
  if (key == QLatin1String("alwaysOn")) {
    s.alwaysOn = on;
    if (on) {
      s.micEnabled = true;  // no microphone grant to ask for on this desktop
      app_->applyAlwaysOnBundle();
      // The segment length is truncated to whole minutes for the recorder.
      capture.start(s.micEnabled, s.outputDir, s.bitrate, static_cast<int>(app_->recSegmentMin()));
    }
    // Turning it off leaves a running recording to the owner.
    statusLine_->refreshStatus();
    // Both on and off refresh the status and the speaker split.
    app_->updateSpeakerSplit();
  } else if (key == QLatin1String("floatingTimer")) {
    s.floatingTimer = on;
    floating_->updateFloatingTimer();
  } else if (key == QLatin1String("launchAtLogin")) {
    app_->setLaunchAtLogin(on);
  } else if (key == QLatin1String("mic")) {
    s.micEnabled = on;  // the recorder takes it at its next start
  } else if (key == QLatin1String("systemAudioEnabled")) {
    s.systemAudioEnabled = on;
    capture.setSystemAudioEnabled(on);
    // Off holds for a day; then the next check turns it back on.
    if (on) setup_.defaults->remove(QStringLiteral("systemAudioOffUntil"));
    else setup_.defaults->set(QStringLiteral("systemAudioOffUntil"), setup_.scheduler->clock().now() + AppDelegate::offHoldSeconds);
  } else if (key == QLatin1String("transcribeEnabled")) {
    s.transcribeEnabled = on;
    capture.setTranscribeEnabled(on);
  } else if (key == QLatin1String("appPresence")) {
    bool isInt = false;
    const long long raw = val.toLongLong(&isInt);
    // A value that is not an integer, or that fromRaw rejects, is ignored.
    if (const auto choice = isInt ? Presence::fromRaw(raw) : std::nullopt) presence_->set(*choice);
  } else if (key == QLatin1String("showInDock")) {
    presence_->set(on ? PresenceChoice::dockOnly : PresenceChoice::menuBar);
  } else if (!key.isEmpty()) {
    NSLog("Quillon: setting %@ is not handled yet", key);
  }
  // Runs for every key, including ignored and unknown ones.
  app_->persist();
}

QJsonObject DesktopShell::stateDocument(bool includeIcons, bool freshReads) {
  const AppSettings& s = app_->settings;
  const ConsoleCaches& c = app_->caches;
  // Fetched before the document is built; the slow reads are merged in afterwards.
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
  // Inserted last, so a slow read replaces a base field with the same key.
  for (auto it = slow.constBegin(); it != slow.constEnd(); ++it) state.insert(it.key(), it.value());
  // Icon and halo lists are added only on request.
  if (includeIcons) {
    state.insert(QStringLiteral("icons"), thumbs_->iconsForUI());
    state.insert(QStringLiteral("haloStyles"), thumbs_->haloStylesForUI());
  }
  return state;
}
