#pragma once
#include "core/Clock.h"
#include "core/Scheduler.h"
#include "core/Settings.h"
#include "platform/web/WebConsole.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// The console's pages by name. The timeline and listen pages are drawn
// natively; every other page is a view of the web console.
namespace ConsolePages {
bool isNative(const QString& view);
// The web page that shows a view: "recorder" for the native ones.
QString pageView(const QString& view);
// The rail item lit for a view: help lights settings.
QString railHighlight(const QString& view);
}  // namespace ConsolePages

// A text as a script string literal (quotes included); "\"\"" when it cannot be made.
QString jsString(const QString& text);

// The one main window. Closing it only hides it: the application keeps running.
class MainWindow final : public QMainWindow {
 public:
  MainWindow();
  // Called instead of closing; the window is already hidden when it runs.
  std::function<void()> onHiddenByClose;
  // Visibility, minimising or exposure changed.
  std::function<void()> onScreenChanged;
  // When set and true, closing minimises instead of hiding (the window stays in the taskbar).
  std::function<bool()> keepInTaskbar;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  // Exposure reaches the platform window, not the widget.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool watchingExposure_ = false;
};

// The main window with the web console: making it, loading the generated
// page, the traffic between page and application, and the window's life.
// Main thread only.
class ConsoleHost {
 public:
  struct Hooks {
    std::function<void(const QUrl&)> handleKtrcap;
    std::function<void(bool includeIcons, bool freshReads)> pushState;
    std::function<void()> applyPolicy;  // presence re-decides the taskbar entry
    std::function<bool()> keepInTaskbar;
    std::function<void()> runPreflight;
    std::function<void(const QString&)> runMcp;
    std::function<void(bool)> consoleOnScreenChanged;
    std::function<QString()> engineDir;
    std::function<bool()> appActive;          // the application has focus
    std::function<bool()> otherAppFrontmost;  // another application is in front
  };

  static constexpr double reopenGraceSeconds = 30;
  static constexpr double pageScriptLimitSeconds = 20;
  static constexpr char frameKey[] = "NSWindow Frame MarrowbyVoiceMain";

  // uiLoaded: the delegate's flag, set when the page first finishes loading.
  ConsoleHost(WebConsole& web, UserDefaults& defaults, Scheduler& scheduler, QString pagePath, bool& uiLoaded,
              Hooks hooks);
  ~ConsoleHost();

  // The page file in the private runtime folder: a shared temporary folder
  // would let another local user plant a page that sends console commands.
  static QString pagePathIn(const QString& privateDir);

  void makeWindow();
  void loadUI();
  void showWindow(bool settings);
  // "Open Quillon": the window on its recorder view.
  void showWindowFromMenu();
  void toggleWindow();
  void closeWindowKeepAlive();
  void openSettings();
  void toggleSettings();
  void showAboutView();
  void showHelpView();
  void selectConsoleView(const QString& view, const std::optional<QString>& pageView = std::nullopt);
  void showPageView(const QString& name);
  void syncConsoleOnScreen();
  void syncDock();
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  // The bridge's go: "ktrcap://" + command to the dispatcher; no URL, no call.
  void go(const QString& command);

  bool uiLoaded() const { return uiLoaded_; }
  WebConsole& web() { return web_; }
  bool consoleOnScreen() const { return onScreen_; }
  bool windowVisible() const;
  MainWindow* window() const { return window_.get(); }
  const QString& view() const { return view_; }
  void setView(const QString& view) { view_ = view; }
  const QString& pagePath() const { return pagePath_; }

 private:
  void pageLoaded();
  void saveFrame();
  WebConsole& web_;
  UserDefaults& d_;
  Scheduler& scheduler_;
  QString pagePath_;
  bool& uiLoaded_;
  Hooks hooks_;
  std::unique_ptr<MainWindow> window_;
  QString view_ = QStringLiteral("listen");
  bool onScreen_ = false;
  double launchedAt_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
