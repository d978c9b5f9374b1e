#pragma once
#include "platform/display/DisplaySource.h"

#include <QObject>

class QScreen;

// Screens as the desktop's window system reports them through Qt (X11 or
// Wayland; the offscreen platform has one fixed screen).
class QtDisplaySource final : public QObject, public DisplaySource {
  Q_OBJECT
 public:
  QtDisplaySource();
  void setHandler(Handler handler) override;
  int onlineDisplayCount() const override;

 private:
  void watch(QScreen* screen);
  std::uint32_t idOf(QScreen* screen);
  Handler handler_;
  std::uint32_t nextId_ = 1;
};
