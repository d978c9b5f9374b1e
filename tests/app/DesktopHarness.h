#pragma once
#include "Harness.h"
#include "app/DesktopShell.h"
#include "app/LinuxPermissions.h"
#include "platform/hotkeys/FakeGlobalHotKeys.h"
#include "platform/ui/FakeStatusTray.h"
#include "platform/web/FakeWebConsole.h"
#include "platform/web/WebConsole.h"
#include "platform/windows/FakeActiveWindow.h"

#include <QThreadPool>

// A menu popover's view for each popover built: fakes unless the test makes its own.
struct MenuViews {
  std::function<std::unique_ptr<WebConsole>()> make;
  int built = 0;
  WebConsole* last = nullptr;
  FakeWebConsole* fake() const { return dynamic_cast<FakeWebConsole*>(last); }
};

inline DesktopPlatform desktopPlatform(FakeStatusTray& tray, WebConsole& view, FakeGlobalHotKeys& keys, MenuViews& menus,
                                       ActiveWindow* activeWindow = nullptr) {
  DesktopPlatform p{&tray, &view, &keys, nullptr, activeWindow};
  p.makeMenuWeb = [&menus]() -> std::unique_ptr<WebConsole> {
    std::unique_ptr<WebConsole> web = menus.make ? menus.make() : std::make_unique<FakeWebConsole>();
    ++menus.built;
    menus.last = web.get();
    return web;
  };
  return p;
}

// The delegate with the real windows, menus and engine jobs, over a fake
// tray and fake hot keys and the web view the test gives.
struct DesktopHarness {
  LinuxPermissions permissions;  // the desktop's own answers
  FakeStatusTray tray;
  FakeGlobalHotKeys keys;
  FakeActiveWindow activeWindow;
  WebConsole& web;
  MenuViews menus;
  DesktopShell shell;
  Harness h;
  int quits = 0;
  QList<QUrl> opened;  // what the shell opened in the desktop's default application

  // engineDir: where the engine scripts are (empty: the source tree's);
  // day: the real day record; quit: the application's quit (by default it is
  // only counted); capture: the real recorder in place of the counting one;
  // desktopGrants: this desktop's permission answers, else the traced
  // default that grants nothing.
  explicit DesktopHarness(WebConsole& view, DayRecord* day = nullptr, QString engineDir = {},
                          std::function<void()> quit = {}, Capture* capture = nullptr, bool desktopGrants = true)
      : web(view),
        shell(desktopPlatform(tray, view, keys, menus, &activeWindow)),
        h({}, &shell.console(), &shell.engine(), capture, day, desktopGrants ? &permissions : nullptr) {
    DesktopShell::Setup setup;
    setup.scheduler = &h.scheduler;
    setup.defaults = &h.defaults;
    setup.presenceStore = &h.defaults;
    setup.runtimeDir = AppPaths::rootedAt(h.root).runtimeDir;
    setup.home = AppPaths::rootedAt(h.root).home;
    if (engineDir.isEmpty()) engineDir = QStringLiteral(QUILLON_SOURCE_DIR "/engine");
    setup.engineDir = [engineDir] { return engineDir; };
    setup.version = QStringLiteral("1.2.3");
    setup.quit = quit ? std::move(quit) : [this] { ++quits; };
    setup.openUrl = [this](const QUrl& url) { opened << url; };
    shell.attach(*h.app, setup);
  }
  // The launch's engine reads run on the pool: none outlives its case.
  ~DesktopHarness() { QThreadPool::globalInstance()->waitForDone(); }
};
