#pragma once
#include "core/EngineRunner.h"
#include "core/Scheduler.h"
#include "platform/web/WebConsole.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;

// The menu popover: a small page of the engine's, shown in a frameless popup
// under the tray item (or at the pointer) on a plain click. Its page is
// generated off the main thread, once by the warm-up after launch and once
// by a click that comes before the popover exists; the popover is built once
// and kept. Main thread.
class MenuPopover {
 public:
  struct Hooks {
    std::function<std::unique_ptr<WebConsole>()> makeWeb;  // the popover's own view
    std::function<void(const QUrl&)> handleKtrcap;
    std::function<void()> pushMenuState;
    std::function<bool()> isDark;
    std::function<QRect()> anchor;  // the tray item on screen; empty: at the pointer
  };
  static constexpr double reopenGuardSeconds = 0.3;
  static constexpr double warmUpDelaySeconds = 3.0;
  static constexpr double pageLimitSeconds = 20;
  static constexpr int width = 332;
  static constexpr int height = 440;

  // closedAt: the delegate's uptime of the last close.
  MenuPopover(EngineRunner runner, Scheduler& scheduler, QString pagePath, double& closedAt, Hooks hooks,
              double pageLimit = pageLimitSeconds);
  ~MenuPopover();
  // The page file in the private runtime folder, beside the console's.
  static QString pagePathIn(const QString& runtimeDir);
  // Where the popover's top left goes: centred under the anchor (over it
  // when there is no room below), or under the pointer; kept on the screen.
  static QPoint placement(const QRect& anchor, const QPoint& pointer, const QRect& screen, const QSize& size);

  void warmUp();
  void toggle();
  void close();
  bool shown() const;
  // Null until the popover is built.
  WebConsole* web() const { return web_.get(); }
  QWidget* window() const;

 private:
  class Window;
  void generate();
  void generated(const EngineAnswer& answer);
  void build();
  void open();
  void applyAppearance();

  EngineRunner runner_;
  Scheduler& scheduler_;
  QString pagePath_;
  double& closedAt_;
  Hooks hooks_;
  double pageLimit_;
  std::unique_ptr<WebConsole> web_;
  std::unique_ptr<Window> window_;
  int generating_ = 0;
  bool openWhenReady_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
