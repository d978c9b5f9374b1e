/*
 * Keeps a menu popover: a frameless popup holding a web view of an engine-generated page. A click
 * goes through toggle. With no view yet, toggle starts generate, and the runner's answer reaches
 * generated, which builds the view and popup once and opens them if the click still wants it.
 * openWhenReady_ holds that pending open, and generating_ counts runs in flight. closedAt_ is
 * shared with the caller: each hide stamps it and toggle reads it.
 */
#include "app/MenuPopover.h"

#include "core/Files.h"
#include "core/Log.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHideEvent>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

// A popup closes itself on a click outside it; that close is remembered,
// so the click on the tray item that closed it does not reopen it.
class MenuPopover::Window final : public QWidget {
 public:
  std::function<void()> onHidden;
  // Qt::Popup closes the window on a click outside it; zero margins let the view fill the fixed
  // size.
  Window() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
    setFixedSize(MenuPopover::width, MenuPopover::height);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  void setDark(bool dark) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, dark ? QColor::fromRgbF(0.063f, 0.071f, 0.082f) : QColor::fromRgbF(0.937f, 0.918f, 0.875f));
    setPalette(pal);
  }

 protected:
  void hideEvent(QHideEvent* event) override {
    QWidget::hideEvent(event);
    if (onHidden) onHidden();
  }
};

MenuPopover::MenuPopover(EngineRunner runner, Scheduler& scheduler, QString pagePath, double& closedAt, Hooks hooks,
                         double pageLimit)
    : runner_(std::move(runner)),
      scheduler_(scheduler),
      pagePath_(std::move(pagePath)),
      closedAt_(closedAt),
      hooks_(std::move(hooks)),
      pageLimit_(pageLimit) {}

// Clears callbacks that capture this, and detaches the view so the popup does not delete it with
// itself.
MenuPopover::~MenuPopover() {
  *alive_ = false;
  if (window_) window_->onHidden = nullptr;
  if (web_) {
    web_->onCommand = nullptr;
    web_->onLoaded = nullptr;
  }
  // The view belongs to the popover, not to its window.
  if (web_ && web_->widget()) web_->widget()->setParent(nullptr);
}

QString MenuPopover::pagePathIn(const QString& runtimeDir) {
  const QString dir = runtimeDir + QStringLiteral("/quillon");
  Files::ensurePrivateDir(dir);
  return dir + QStringLiteral("/marrowby-menu.html");
}

// QRect's right and bottom lie one short of the edge, hence the +1s. E.g. an anchor at x 1000,
// width 20 and bottom 24, with size 332×440, gives x = 1000+10-166 = 844 and y = 25. On a screen
// 1920 wide, x is clamped to at most 1588; the max keeps the clamp valid for a popup wider than
// the screen.
QPoint MenuPopover::placement(const QRect& anchor, const QPoint& pointer, const QRect& screen, const QSize& size) {
  QPoint at;
  if (anchor.isValid()) {
    at = QPoint(anchor.x() + anchor.width() / 2 - size.width() / 2, anchor.bottom() + 1);
    if (at.y() + size.height() > screen.bottom() + 1) at.setY(anchor.top() - size.height());
  } else {
    at = QPoint(pointer.x() - size.width() / 2, pointer.y());
    if (at.y() + size.height() > screen.bottom() + 1) at.setY(pointer.y() - size.height());
  }
  at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
  return at;
}

QWidget* MenuPopover::window() const { return window_.get(); }

bool MenuPopover::shown() const { return window_ && window_->isVisible(); }

// The page is generated a few seconds after launch, so a later click can open without waiting for
// the script.
void MenuPopover::warmUp() {
  std::weak_ptr<bool> alive = alive_;
  scheduler_.after(warmUpDelaySeconds, [this, alive] {
    if (alive.lock()) generate();
  });
}

// Order matters: an open popup closes and a pending open is cancelled. A click within
// reopenGuardSeconds of the last hide is dropped, e.g. one closed at 10.0 and clicked at 10.2.
// With no view, a generate starts unless one is running.
void MenuPopover::toggle() {
  if (shown()) {
    close();
    return;
  }
  if (openWhenReady_) {  // a second click before the page was ready takes the first back
    openWhenReady_ = false;
    return;
  }
  if (scheduler_.clock().uptime() - closedAt_ < reopenGuardSeconds) return;
  if (!web_) {
    openWhenReady_ = true;
    if (generating_ == 0) generate();
    return;
  }
  open();
}

void MenuPopover::close() {
  if (shown()) window_->close();
}

void MenuPopover::generate() {
  ++generating_;
  EngineRun job;
  job.script = QStringLiteral("capture_ui.py");
  job.args = {QStringLiteral("--menu"), pagePath_};
  job.timeLimit = pageLimit_;
  std::weak_ptr<bool> alive = alive_;
  runner_.run(job, [this, alive](const EngineAnswer& answer) {
    if (alive.lock()) generated(answer);
  });
}

// A failure cancels a pending open only when no other run is still out, since that run may
// succeed. If makeWeb gives nothing, web_ stays null and the next click generates again.
void MenuPopover::generated(const EngineAnswer& answer) {
  --generating_;
  if (!answer.ok) {
    NSLog("Quillon: the menu page script %@; the popover stays shut",
          !answer.started ? QStringLiteral("did not start")
                          : answer.timedOut ? QStringLiteral("ran past its time limit") : QStringLiteral("failed"));
    if (generating_ == 0) openWhenReady_ = false;
    return;
  }
  if (!web_) build();
  if (openWhenReady_ && web_) {
    openWhenReady_ = false;
    open();
  }
}

void MenuPopover::build() {
  if (!hooks_.makeWeb) return;
  web_ = hooks_.makeWeb();
  if (!web_) return;
  window_ = std::make_unique<Window>();
  // Every hide, including the popup's own close on an outside click, stamps closedAt_ for toggle's
  // guard.
  window_->onHidden = [this] { closedAt_ = scheduler_.clock().uptime(); };
  if (QWidget* view = web_->widget()) window_->layout()->addWidget(view);
  web_->onCommand = [this](const QUrl& url) {
    if (hooks_.handleKtrcap) hooks_.handleKtrcap(url);
  };
  // A page that finishes loading after the opening takes the look and the state then.
  web_->onLoaded = [this] {
    applyAppearance();
    if (hooks_.pushMenuState) hooks_.pushMenuState();
  };
  web_->loadPage(pagePath_);
}

void MenuPopover::applyAppearance() {
  const bool dark = hooks_.isDark && hooks_.isDark();
  window_->setDark(dark);
  web_->evaluate(QStringLiteral("window.setMenuAppearance && window.setMenuAppearance('%1')")
                     .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
}

void MenuPopover::open() {
  applyAppearance();
  if (hooks_.pushMenuState) hooks_.pushMenuState();
  const QRect anchor = hooks_.anchor ? hooks_.anchor() : QRect();
  const QPoint pointer = QCursor::pos();
  const QScreen* screen = QGuiApplication::screenAt(anchor.isValid() ? anchor.center() : pointer);
  if (!screen) screen = QGuiApplication::primaryScreen();
  // With no screen under the anchor or pointer and no primary screen, a rectangle of the popup's
  // own size at the origin bounds it.
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, width, height);
  window_->move(placement(anchor, pointer, area, window_->size()));
  window_->show();
  window_->raise();
  window_->activateWindow();
  // The page takes the keyboard once the window is up.
  std::weak_ptr<bool> alive = alive_;
  // Focus waits for the next event-loop turn, after showing and activation. The timer dies with
  // the window.
  QTimer::singleShot(0, window_.get(), [this, alive] {
    if (alive.lock() && web_ && web_->widget()) web_->widget()->setFocus();
  });
}
