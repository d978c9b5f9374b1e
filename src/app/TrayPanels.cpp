#include "app/AppDelegate.h"
#include "app/DesktopShell.h"
#include "app/MenuStateDocument.h"
#include "core/Json.h"
#include "platform/ui/StatusTray.h"

#include <QGuiApplication>
#include <QPalette>

// What hangs off the tray item: the menu popover with its state, the status
// menu's state and the floating timer.

void DesktopShell::attachPopoverAndPanel(AppDelegate& app) {
  const Services s = app.services();
  Scheduler& scheduler = *setup_.scheduler;
  const Clock& clock = scheduler.clock();

  MenuPopover::Hooks pop;
  pop.makeWeb = platform_.makeMenuWeb;
  pop.handleKtrcap = [this](const QUrl& url) { handleKtrcap(url); };
  pop.pushMenuState = [this] { pushMenuState(); };
  pop.isDark = [this] { return menuIsDark(); };
  pop.anchor = [this] { return platform_.tray->geometry(); };
  popover_ = std::make_unique<MenuPopover>(EngineRunner(setup_.engineDir), scheduler,
                                           MenuPopover::pagePathIn(setup_.runtimeDir), app.ui.menuPopoverClosedAt, pop);

  FloatingTimer::Hooks timer;
  timer.recording = [&app] { return app.recording(); };
  timer.settingOn = [&app] { return app.settings.floatingTimer; };
  timer.turnSettingOff = [&app] {
    app.settings.floatingTimer = false;
    app.persist();
  };
  timer.elapsed = [s, &clock] { return elapsed(s.capture->startedAt(), clock.now()); };
  timer.stopRecording = [&app, s] {
    s.capture->stop();
    app.call.autoSession = false;
  };
  timer.refreshStatus = [this] { statusLine_->refreshStatus(); };
  timer.pushState = [&app] { app.pushState(false, true); };
  timer.openWindow = [this] { host_->showWindowFromMenu(); };
  floating_ = std::make_unique<FloatingTimer>(*setup_.defaults, timer);
}

bool DesktopShell::menuIsDark() const {
  const QString& theme = app_->settings.themePref;
  if (theme == QLatin1String("light")) return false;
  if (theme == QLatin1String("dark")) return true;
  // The desktop's own choice shows in its window colour.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void DesktopShell::pushMenuState() {
  WebConsole* web = popover_ ? popover_->web() : nullptr;
  if (!web) return;
  MenuStateReads reads;
  reads.hotkey = Shortcut::comboSymbols(hotKeys_->recCombo());
  reads.diskFree = reads_->diskFreeHuman();
  for (const RecentRow& row : reads_->recent()) {
    if (reads.recent.size() == 3) break;
    QJsonObject o;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) o.insert(it.key(), it.value());
    reads.recent.append(o);
  }
  reads.cloudStatus = app_->services().account->cloudStatus();
  QString json = QString::fromUtf8(Json::encode(menuStateDocument(*app_, reads, setup_.scheduler->clock().now())));
  // Legal in JSON, but they end a line of script.
  json.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
  web->evaluate(QStringLiteral("window.setMenuState && window.setMenuState(%1)").arg(json));
}

StatusMenuState DesktopShell::statusMenuState() const {
  const AppDelegate& app = *app_;
  const Services& s = app.services();
  StatusMenuInputs in;
  in.recording = app.recording();
  in.startedAt = s.capture->startedAt();
  in.now = setup_.scheduler->clock().now();
  in.paused = app.settings.capturesPaused;
  in.alwaysOn = app.settings.alwaysOn;
  in.offRecordSince = s.day->offRecordSince();
  in.keepingFrom = s.keep->keepingSince();
  in.callOn = app.call.callOn;
  in.callPartner = app.call.callPartner;
  in.presence = static_cast<int>(Presence::raw(presence_->choice()));
  in.prompterRunning = s.prompter->running();
  in.windowOpen = host_->window() && host_->window()->isVisible();
  in.version = setup_.version;
  in.buildNumber = setup_.buildNumber;
  in.updateStatusLine = app.ui.updateStatusLine;
  in.plaudConnected = s.handoff->plaudConnected();
  in.plaudStatePath = s.handoff->plaudStatePath();
  in.lostPermissionTitles = s.permissions->permissionTitles(s.permissions->lostIDs());
  return ::statusMenuState(in);
}
