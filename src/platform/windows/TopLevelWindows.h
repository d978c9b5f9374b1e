#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <sys/types.h>
#include <vector>

// One top-level window on screen, as the window system lists it.
struct TopWindow {
  uint32_t id = 0;
  pid_t pid = 0;      // 0 when the window names no process
  QString binary;     // the process's executable name, "" when unknown
  QString title;
  QRect frame;        // in screen pixels
  bool viewable = false;
  bool normal = false;  // an ordinary application window, not a menu, panel or overlay
};

// The desktop's top-level windows and single-window pictures. Without a
// window system we can read (Wayland, offscreen) both answers are empty.
class TopLevelWindows {
 public:
  virtual ~TopLevelWindows() = default;
  // Whether this desktop lets us list windows at all (false on Wayland or
  // offscreen, where the answers below are always empty).
  virtual bool available() const = 0;
  // Every top-level window except this process's own, in stacking order.
  virtual std::vector<TopWindow> windows() const = 0;
  // One window's pixels scaled to `size`; a null picture when it cannot be read.
  virtual QImage capture(uint32_t id, const QSize& size) const = 0;
};
