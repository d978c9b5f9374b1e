/*
 * Turns Qt screen signals into display events carrying the platform's flag bits, and gives each
 * screen a number stored as a property on the screen object. The constructor watches the screens
 * present at start and each one added later. Events that come before a handler is set are dropped,
 * and without a GUI application no signals are connected.
 */
#include "platform/display/QtDisplaySource.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>

QtDisplaySource::QtDisplaySource() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;  // a command-line run without a GUI: no display events
  for (QScreen* s : QGuiApplication::screens()) watch(s);
  connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* s) {
    watch(s);
    if (handler_) handler_(idOf(s), DisplayFlags::add | DisplayFlags::enabled);
  });
  connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen* s) {
    if (handler_) handler_(idOf(s), DisplayFlags::remove | DisplayFlags::disabled);
  });
  connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* s) {
    if (handler_ && s) handler_(idOf(s), DisplayFlags::setMain);
  });
}

std::uint32_t QtDisplaySource::idOf(QScreen* screen) {
  // Numbers start at 1 and are never reused: the first screen seen gets 1, the next 2.
  QVariant v = screen->property("quillonDisplayId");
  if (!v.isValid()) {
    v = QVariant::fromValue(nextId_++);
    screen->setProperty("quillonDisplayId", v);
  }
  return v.value<std::uint32_t>();
}

void QtDisplaySource::watch(QScreen* screen) {
  idOf(screen);
  connect(screen, &QScreen::geometryChanged, this, [this, screen] {
    if (handler_) handler_(idOf(screen), DisplayFlags::moved | DisplayFlags::desktopShape);
  });
  connect(screen, &QScreen::refreshRateChanged, this, [this, screen] {
    if (handler_) handler_(idOf(screen), DisplayFlags::setMode);
  });
}

void QtDisplaySource::setHandler(Handler handler) { handler_ = std::move(handler); }

int QtDisplaySource::onlineDisplayCount() const {
  // Returns -1 without a GUI application, as the interface asks when the count cannot be had.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return -1;
  return static_cast<int>(QGuiApplication::screens().size());
}
