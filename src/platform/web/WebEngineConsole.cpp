/*
 * Shows the console page in a Qt WebEngine view and sends every navigation of that view through
 * NavigationPolicy. The view owns the page by Qt parenting, and the page reaches its owner's
 * onCommand and openOutside by reference, so the console must outlive the page. loadPage records
 * the page file as the only accepted page before loading it, and loadFinished drives onLoaded only
 * for loads that succeeded. Engine setup runs in the constructor before the view exists.
 */
#include "platform/web/WebEngineConsole.h"

#include "core/Log.h"
#include "platform/web/WebEngineSetup.h"

#include <QDesktopServices>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

class WebEngineConsole::Page final : public QWebEnginePage {
 public:
  // Made without a Qt parent; the constructor parents it to the view right after, so the view's
  // deletion also deletes it.
  explicit Page(WebEngineConsole& owner) : QWebEnginePage(static_cast<QObject*>(nullptr)), owner_(owner) {}
  // The page file the policy treats as ours; loadPage sets it before each load.
  QUrl ourPage;

 protected:
  // isMainFrame is ignored: a frame inside the page gets the same verdict as the page itself.
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    Q_UNUSED(isMainFrame);
    const bool clicked = type == NavigationTypeLinkClicked;
    // this->url() is what the view shows now, so a command is dispatched only while our own page
    // is showing.
    switch (NavigationPolicy::decide(url, ourPage, this->url(), clicked)) {
      case NavigationVerdict::allow: return true;
      case NavigationVerdict::dispatch:
        // The command navigation is cancelled after it is handed over, so the view stays on the
        // page.
        if (owner_.onCommand) owner_.onCommand(url);
        return false;
      case NavigationVerdict::openOutside:
        // With no openOutside handler the desktop's default handler for the address opens it.
        if (owner_.openOutside) owner_.openOutside(url);
        else QDesktopServices::openUrl(url);
        return false;
      case NavigationVerdict::refuse:
        NSLog("Quillon: console view refused to load %@", url.toDisplayString());
        return false;
    }
    return false;
  }
  // Links that ask for a new window are outside links: they never get a view of ours.
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  WebEngineConsole& owner_;
};

// beforeApplication and chooseRendering run before the view is made; `quiet` stays held until the
// constructor returns, covering the engine start the first view causes.
WebEngineConsole::WebEngineConsole() {
  WebEngineSetup::beforeApplication();
  WebEngineSetup::chooseRendering();
  const WebEngineSetup::QuietStart quiet;
  view_ = std::make_unique<QWebEngineView>();
  page_ = new Page(*this);
  page_->setParent(view_.get());
  // Without this a script navigation to ktrcap:// never reaches the policy.
  page_->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
  // Transparent, so the view shows what lies behind it until the page draws.
  page_->setBackgroundColor(Qt::transparent);
  view_->setPage(page_);
  view_->resize(740, 640);
  // The connection's context is the view, so it ends when the view is deleted.
  QObject::connect(page_, &QWebEnginePage::loadFinished, view_.get(), [this](bool ok) {
    // A cancelled command navigation ends in a failed load: not a page load.
    if (ok && onLoaded) onLoaded();
  });
}

WebEngineConsole::~WebEngineConsole() = default;

QWidget* WebEngineConsole::widget() { return view_.get(); }

void WebEngineConsole::loadPage(const QString& filePath) {
  // Set before the load, so the policy accepts the navigation the load itself makes.
  page_->ourPage = QUrl::fromLocalFile(filePath);
  page_->load(page_->ourPage);
}

void WebEngineConsole::evaluate(const QString& script, std::function<void(const QVariant&)> then) {
  // The callback is moved into the engine's reply; without one the script's value is dropped.
  if (then) page_->runJavaScript(script, [then = std::move(then)](const QVariant& v) { then(v); });
  else page_->runJavaScript(script);
}

QUrl WebEngineConsole::currentUrl() const { return page_->url(); }

// Renders the widget as it stands now into a picture.
QImage WebEngineConsole::snapshot() { return view_->grab().toImage(); }

// Each Edit maps to the matching page action, which acts on the page's focused element.
void WebEngineConsole::edit(Edit command) {
  switch (command) {
    case Edit::undo: page_->triggerAction(QWebEnginePage::Undo); break;
    case Edit::redo: page_->triggerAction(QWebEnginePage::Redo); break;
    case Edit::cut: page_->triggerAction(QWebEnginePage::Cut); break;
    case Edit::copy: page_->triggerAction(QWebEnginePage::Copy); break;
    case Edit::paste: page_->triggerAction(QWebEnginePage::Paste); break;
    case Edit::selectAll: page_->triggerAction(QWebEnginePage::SelectAll); break;
  }
}
