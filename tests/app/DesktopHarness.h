#pragma once
#include "Harness.h"
#include "app/DesktopShell.h"
#include "platform/hotkeys/FakeGlobalHotKeys.h"
#include "platform/ui/FakeStatusTray.h"
#include "platform/web/WebConsole.h"

#include <QThreadPool>

// The delegate with the real windows, menus and engine jobs, over a fake
// tray and fake hot keys and the web view the test gives.
struct DesktopHarness {
  FakeStatusTray tray;
  FakeGlobalHotKeys keys;
  WebConsole& web;
  DesktopShell shell;
  Harness h;
  int quits = 0;
  QList<QUrl> opened;  // what the shell opened in the desktop's default application

  explicit DesktopHarness(WebConsole& view, DayRecord* day = nullptr)
      : web(view),
        shell(DesktopPlatform{&tray, &view, &keys, nullptr}),
        h({}, &shell.console(), &shell.engine(), nullptr, day) {
    DesktopShell::Setup setup;
    setup.scheduler = &h.scheduler;
    setup.defaults = &h.defaults;
    setup.presenceStore = &h.defaults;
    setup.runtimeDir = AppPaths::rootedAt(h.root).runtimeDir;
    setup.home = AppPaths::rootedAt(h.root).home;
    setup.engineDir = [] { return QStringLiteral(QUILLON_SOURCE_DIR "/engine"); };
    setup.version = QStringLiteral("1.2.3");
    setup.quit = [this] { ++quits; };
    setup.openUrl = [this](const QUrl& url) { opened << url; };
    shell.attach(*h.app, setup);
  }
  // The launch's engine reads run on the pool: none outlives its case.
  ~DesktopHarness() { QThreadPool::globalInstance()->waitForDone(); }
};
