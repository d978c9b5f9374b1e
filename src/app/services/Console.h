#pragma once
#include "app/services/ServiceTrace.h"

#include <QString>
#include <optional>

// What the shell asks of its windows and menus: the tray item, the main
// window with the console, the menu popover, presence, icons, hot keys and
// the state pushes. The default shows nothing.
class Console : public TracedService {
 public:
  virtual void startInstantClicks() { note("ui.startInstantClicks"); }
  virtual void configureStatusButton() { note("ui.configureStatusButton"); }
  virtual void refreshStatus() { note("ui.refreshStatus"); }
  virtual void setupMainMenu() { note("ui.setupMainMenu"); }
  virtual void makeWindow() { note("ui.makeWindow"); }
  virtual void applyThemeAppearance(const QString& themePref) { (void)themePref; note("ui.applyThemeAppearance"); }
  virtual void loadUI() { note("ui.loadUI"); }
  virtual void warmMenuPopover() { note("ui.warmMenuPopover"); }
  virtual void showWindow(bool settings) { (void)settings; note("ui.showWindow"); }
  // Dock or tray presence: launch() and didFinishLaunching().
  virtual void startPresence() { note("ui.startPresence"); }
  virtual void applyIcon(const QString& choice, bool persistToBundle) {
    (void)choice, (void)persistToBundle;
    note("ui.applyIcon");
  }
  virtual void registerHotKeys() { note("ui.registerHotKeys"); }
  // Shows the update-ready card for the version (the updater's view); `closed`
  // runs when the owner closes it, by its later action or its close button.
  virtual void presentUpdateReadyCard(const QString& version, std::function<void()> closed) {
    (void)version, (void)closed;
    note("ui.presentUpdateReadyCard");
  }
  virtual void dismissUpdateReadyCard() { note("ui.dismissUpdateReadyCard"); }

  // The console state document to both consoles, and the popover's.
  virtual void pushState(bool includeIcons, bool freshReads) { (void)includeIcons, (void)freshReads; }
  virtual void pushMenuState() {}
  virtual bool windowVisible() const { return false; }
  // The person can reach the application: its tray item shows, or one of its
  // windows is on screen or minimised.
  virtual bool reachable() const { return true; }
  virtual bool consoleOnScreen() const { return false; }
  virtual void setConsoleTick(double now) { (void)now; }
  // In manual mode: a meeting application is in front.
  virtual bool meetingSignal() const { return false; }
  // The application in front, named as the audio scene names applications;
  // nothing when the desktop does not say.
  virtual std::optional<QString> frontmostApp() const { return std::nullopt; }
  // One level-pump step; false when nothing shows a level (the pump backs off).
  virtual bool levelPump() { return false; }
};

// The engine-script jobs the launch and the tick start.
class Engine : public TracedService {
 public:
  // preflight, people, models, backup status, privacy, space cap, the
  // calendar match (only when calendar reading is on) and meta.
  virtual void runFirstReads(bool calendarOn) { (void)calendarOn; note("engine.firstReads"); }
  virtual void loadDiary() { note("engine.loadDiary"); }
  virtual void runOrganize() { note("engine.runOrganize"); }
};
