#pragma once
#include "platform/windows/TopLevelWindows.h"

#include <atomic>

// The X11 top-level windows: the window manager's _NET_CLIENT_LIST when it
// keeps one, else the root window's children (a bare X server). Each reading
// opens its own connection, so it runs on any thread. Not available without
// an X11 display (Wayland, offscreen): logged once, empty answers. A
// window's picture is its own contents through the Composite extension
// (covered parts too, with no compositing manager running); where the
// server lacks it, what the screen shows of the window. Capturing blocks its
// thread for a fraction of a second while the window repaints.
class X11TopLevelWindows final : public TopLevelWindows {
 public:
  std::vector<TopWindow> windows() const override;
  QImage capture(uint32_t id, const QSize& size) const override;
  bool available() const override;

 private:
  mutable std::atomic<bool> notAvailableLogged_{false};
  mutable std::atomic<bool> noCompositeLogged_{false};
};
