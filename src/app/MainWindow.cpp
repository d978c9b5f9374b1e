/*
 * Sets up the main window, which hides or minimises instead of closing and reports each change in
 * whether it is on screen. It also sets up ConsoleHost, which makes that window on first use,
 * generates and loads the web console page, and routes the page's commands to the hooks. loadUI
 * runs the page script and loads the file. The load callback sets the caller's uiLoaded flag and
 * shows the view held in view_. The show, toggle and settings methods change view_ and then call
 * showPageView. Deferred callbacks hold a weak_ptr to alive_, so they do nothing once the host is
 * gone.
 */
#include "app/MainWindow.h"

#include "core/ChildProcess.h"
#include "core/Log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPalette>
#include <QWidget>
#include <QWindow>

namespace ConsolePages {
bool isNative(const QString& view) {
  return view == QLatin1String("timeline") || view == QLatin1String("listen");
}
// Native views have no page of their own, so both map to the recorder page; e.g. "listen" gives
// "recorder", while "about" stays "about".
QString pageView(const QString& view) { return isNative(view) ? QStringLiteral("recorder") : view; }
QString railHighlight(const QString& view) {
  return view == QLatin1String("help") ? QStringLiteral("settings") : view;
}
}  // namespace ConsolePages

// The JSON writer does the escaping: the text goes into a one-element array and the brackets are
// cut off the compact output. E.g. a"b is written as ["a\"b"], which leaves "a\"b".
QString jsString(const QString& text) {
  const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  if (json.size() < 2) return QStringLiteral("\"\"");
  // Line and paragraph separators are legal in JSON but end a script line.
  QString literal = QString::fromUtf8(json.mid(1, json.size() - 2));
  literal.replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
  return literal;
}

MainWindow::MainWindow() {
  setWindowTitle(QStringLiteral("Quillon"));
  resize(740, 640);
  setMinimumSize(440, 520);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgbF(0.063f, 0.071f, 0.082f, 1.0f));
  // The menu bar draws on the window colour: its text must read on it.
  pal.setColor(QPalette::WindowText, QColor(0xe8, 0xea, 0xed));
  pal.setColor(QPalette::ButtonText, QColor(0xe8, 0xea, 0xed));
  setPalette(pal);
  // Lets the palette's window colour show behind the central web widget, which makeWindow marks
  // translucent.
  setAutoFillBackground(true);
}

// The close is refused, so the window object survives. An unset keepInTaskbar hook means hide, and
// onHiddenByClose runs after the state has changed.
void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (keepInTaskbar && keepInTaskbar()) showMinimized();
  else hide();
  if (onHiddenByClose) onHiddenByClose();
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  switch (event->type()) {
    case QEvent::Show:
      // The platform window exists only once shown, so the exposure filter goes on at the first
      // Show that has one. The flag keeps it from being installed twice.
      if (!watchingExposure_ && windowHandle()) {
        watchingExposure_ = true;
        windowHandle()->installEventFilter(this);
      }
      [[fallthrough]];
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      if (onScreenChanged) onScreenChanged();
      break;
    default: break;
  }
  return handled;
}

// Never consumes an event. The Expose report is queued, so onScreenChanged runs after the expose
// has been delivered, and it is checked again then because the host may have cleared it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The window is shown before it is exposed: the console comes on screen with the exposure.
  if (event->type() == QEvent::Expose && onScreenChanged)
    QMetaObject::invokeMethod(this, [this] { if (onScreenChanged) onScreenChanged(); }, Qt::QueuedConnection);
  return QMainWindow::eventFilter(watched, event);
}

ConsoleHost::ConsoleHost(WebConsole& web, UserDefaults& defaults, Scheduler& scheduler, QString pagePath, bool& uiLoaded,
                         Hooks hooks)
    : web_(web),
      d_(defaults),
      scheduler_(scheduler),
      pagePath_(std::move(pagePath)),
      uiLoaded_(uiLoaded),
      hooks_(std::move(hooks)) {
  launchedAt_ = scheduler_.clock().uptime();
  web_.onCommand = [this](const QUrl& url) {
    if (hooks_.handleKtrcap) hooks_.handleKtrcap(url);
  };
  web_.onLoaded = [this] { pageLoaded(); };
}

// Clearing the window's and web console's callbacks stops them reaching this object. Detaching the
// web widget keeps window_, destroyed after this body, from deleting the widget it owns as its
// central widget.
ConsoleHost::~ConsoleHost() {
  *alive_ = false;
  if (window_) {
    window_->onHiddenByClose = nullptr;
    window_->onScreenChanged = nullptr;
    window_->keepInTaskbar = nullptr;
  }
  web_.onCommand = nullptr;
  web_.onLoaded = nullptr;
  if (QWidget* w = web_.widget()) w->setParent(nullptr);
}

// An empty folder gives an empty path, which loadUI takes as having no page.
QString ConsoleHost::pagePathIn(const QString& privateDir) {
  return privateDir.isEmpty() ? QString() : privateDir + QStringLiteral("/ktrcapture-ui.html");
}

void ConsoleHost::makeWindow() {
  window_ = std::make_unique<MainWindow>();
  window_->onHiddenByClose = [this] {
    saveFrame();
    syncConsoleOnScreen();
    syncDock();
  };
  window_->onScreenChanged = [this] { syncConsoleOnScreen(); };
  // The frame is kept when the window hides and when the application quits.
  if (QCoreApplication::instance()) {
    std::weak_ptr<bool> alive = alive_;
    // The window is the connection's context, so the connection ends with it. The alive check
    // covers a host destroyed before the quit.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window_.get(), [this, alive] {
      if (alive.lock()) saveFrame();
    });
  }
  window_->keepInTaskbar = hooks_.keepInTaskbar;
  if (QWidget* w = web_.widget()) {
    w->setAttribute(Qt::WA_TranslucentBackground);
    window_->setCentralWidget(w);
  }
  // Reads back the form saveFrame writes: saveGeometry as base64 under frameKey. With nothing
  // stored, the constructor's size stays.
  if (const auto frame = d_.stringForKey(QString::fromLatin1(frameKey)))
    window_->restoreGeometry(QByteArray::fromBase64(frame->toLatin1()));
}

void ConsoleHost::loadUI() {
  if (pagePath_.isEmpty()) {
    NSLog("Quillon: no private folder for the console page; the window shows no page");
    return;
  }
  ChildRequest request;
  request.program = QStringLiteral("/usr/bin/python3");
  const QString engine = hooks_.engineDir ? hooks_.engineDir() : QString();
  request.args = {engine + QStringLiteral("/capture_ui.py"), pagePath_};
  request.env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
  request.timeLimit = pageScriptLimitSeconds;
  const ChildResult result = ChildProcess::run(request);
  // The script is waited for on this thread, for at most pageScriptLimitSeconds. A failure does
  // not stop the load: the log gets the trimmed error output if the script started, else the start
  // error, and the existing page file is loaded.
  if (!result.ok())
    NSLog("Quillon: console page script failed (%@); loading the page file as it is",
          result.started ? QString::fromUtf8(result.err).trimmed() : result.error);
  web_.loadPage(pagePath_);
}

void ConsoleHost::pageLoaded() {
  web_.evaluate(QStringLiteral("document.body.classList.add('embedded')"));
  uiLoaded_ = true;
  showPageView(ConsolePages::pageView(view_));
  // A finished load asks pushState for icons and fresh reads; showWindow asks for fresh reads
  // only.
  if (hooks_.pushState) hooks_.pushState(true, true);
}

void ConsoleHost::showWindow(bool settings) {
  if (!window_) makeWindow();
  window_->showNormal();
  window_->raise();
  window_->activateWindow();
  if (hooks_.applyPolicy) hooks_.applyPolicy();
  if (hooks_.pushState) hooks_.pushState(false, true);
  if (settings) {
    view_ = QStringLiteral("settings");
    showPageView(QStringLiteral("settings"));
  }
}

// A minimised window counts as not visible, so toggles and reopens bring it back instead of hiding
// it.
bool ConsoleHost::windowVisible() const { return window_ && window_->isVisible() && !window_->isMinimized(); }

void ConsoleHost::toggleWindow() {
  if (windowVisible()) {
    saveFrame();
    window_->hide();
    syncConsoleOnScreen();
  } else {
    showWindow(false);
  }
}

void ConsoleHost::closeWindowKeepAlive() {
  if (!windowVisible()) return;
  saveFrame();
  window_->hide();
  syncConsoleOnScreen();
  syncDock();
}

void ConsoleHost::openSettings() {
  showWindow(true);
  if (hooks_.runPreflight) hooks_.runPreflight();
  if (hooks_.runMcp) hooks_.runMcp(QStringLiteral("status"));
}

// With the window up, this flips between settings and listen, and help counts as settings. E.g.
// view_ "help" lights settings, so view_ becomes "listen" and the page is "recorder". With the
// window down, it opens on settings.
void ConsoleHost::toggleSettings() {
  if (windowVisible()) {
    const bool onSettings = ConsolePages::railHighlight(view_) == QLatin1String("settings");
    view_ = onSettings ? QStringLiteral("listen") : QStringLiteral("settings");
    showPageView(ConsolePages::pageView(view_));
  } else {
    showWindow(true);
  }
  if (hooks_.runPreflight) hooks_.runPreflight();
}

// view_ becomes settings while the about page shows, so the rail lights settings and a reload
// returns there.
void ConsoleHost::showAboutView() {
  showWindow(false);
  view_ = QStringLiteral("settings");
  showPageView(QStringLiteral("about"));
}

void ConsoleHost::showHelpView() {
  showWindow(false);
  view_ = QStringLiteral("help");
  showPageView(QStringLiteral("help"));
}

// Until the native console draws the timeline and listen views, the page's
// recorder view stands in for them, so every view leads back to it.
void ConsoleHost::selectConsoleView(const QString& view, const std::optional<QString>& pageView) {
  view_ = view;
  showPageView(pageView.value_or(ConsolePages::pageView(view)));
}

void ConsoleHost::showWindowFromMenu() {
  showWindow(false);
  selectConsoleView(QStringLiteral("listen"));
}

// The four known pages call their own functions, each checked for existence first. Any other name
// goes to menuOpen, quoted by jsString, so quotes or line separators in it cannot end the script.
void ConsoleHost::showPageView(const QString& name) {
  QString script;
  if (name == QLatin1String("recorder")) script = QStringLiteral("window.showRecorder && window.showRecorder()");
  else if (name == QLatin1String("settings")) script = QStringLiteral("window.showSettings && window.showSettings()");
  else if (name == QLatin1String("about")) script = QStringLiteral("window.showAbout && window.showAbout()");
  else if (name == QLatin1String("help")) script = QStringLiteral("window.showHelp && window.showHelp()");
  else script = QStringLiteral("window.menuOpen && window.menuOpen(%1)").arg(jsString(name));
  web_.evaluate(script);
}

void ConsoleHost::syncConsoleOnScreen() {
  const bool on = windowVisible() && window_->windowHandle() && window_->windowHandle()->isExposed();
  if (on == onScreen_) return;
  onScreen_ = on;
  if (hooks_.consoleOnScreenChanged) hooks_.consoleOnScreenChanged(on);
}

// The policy runs now and again on the next scheduler turn, after the window change has settled.
// Without the hook, nothing is scheduled.
void ConsoleHost::syncDock() {
  if (!hooks_.applyPolicy) return;
  hooks_.applyPolicy();
  std::weak_ptr<bool> alive = alive_;
  scheduler_.after(0, [this, alive] {
    if (alive.lock() && hooks_.applyPolicy) hooks_.applyPolicy();
  });
}

// Reopens within reopenGraceSeconds of construction are refused; e.g. launched at uptime 100 and
// asked at 120, 20 is under 30, so the answer is false.
bool ConsoleHost::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (scheduler_.clock().uptime() - launchedAt_ < reopenGraceSeconds) return false;
  if (hasVisibleWindows) return true;
  std::weak_ptr<bool> alive = alive_;
  // With no window up, the show waits 0.3 seconds. If by then the application is inactive and
  // another one is in front, the window stays shut. true is returned at once either way.
  scheduler_.after(0.3, [this, alive] {
    if (!alive.lock()) return;
    const bool active = hooks_.appActive && hooks_.appActive();
    const bool other = hooks_.otherAppFrontmost && hooks_.otherAppFrontmost();
    if (!active && other) {
      NSLog("Quillon: background reopen (open -g); window left shut, focus left where it was");
      return;
    }
    showWindow(false);
  });
  return true;
}

void ConsoleHost::go(const QString& command) {
  const QUrl url(QStringLiteral("ktrcap://") + command, QUrl::StrictMode);
  if (!url.isValid() || !hooks_.handleKtrcap) return;
  hooks_.handleKtrcap(url);
}

void ConsoleHost::saveFrame() {
  if (window_) d_.set(QString::fromLatin1(frameKey), QString::fromLatin1(window_->saveGeometry().toBase64()));
}
