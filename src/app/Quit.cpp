/*
 * Sends each quit event aimed at the application straight to ending the run loop, and turns the
 * toolkit's lost-display message into an exit with status 0. A message handler, installed ahead of
 * any earlier one and still passing text on to it, watches for that message and, until
 * runLoopEnded is called, runs the stored end callback before flushing and exiting.
 */
#include "app/Quit.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {
class QuitFilter final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::Quit || object != QCoreApplication::instance()) return false;
    event->accept();
    Quit::now();
    return true;
  }
};

std::function<void()>& displayLostEnd() {
  static std::function<void()> end;
  return end;
}
std::atomic<bool> gEnding{false};
std::atomic<bool> gLoopEnded{false};
QtMessageHandler gPrevious = nullptr;

void endForLostDisplay() {
  // The exchange lets the end run at most once even if the message comes again, and after
  // runLoopEnded nothing happens here.
  if (gLoopEnded || gEnding.exchange(true)) return;
  NSLog("Quillon: the display connection closed (the session ended); quitting");
  if (displayLostEnd()) displayLostEnd()();
  std::fflush(nullptr);
  ::_exit(0);
}

// Qt says so once, just before it calls exit(1) from inside the run loop.
void messages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (gPrevious) gPrevious(type, context, text);
  else std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  if (text.startsWith(QLatin1String("The X11 connection broke"))) endForLostDisplay();
}
}  // namespace

namespace Quit {
void now() { QCoreApplication::exit(0); }

void install(QCoreApplication& app) { app.installEventFilter(new QuitFilter(&app)); }

void onDisplayLost(std::function<void()> end) {
  displayLostEnd() = std::move(end);
  gPrevious = qInstallMessageHandler(messages);
}

void runLoopEnded() { gLoopEnded = true; }
}  // namespace Quit
