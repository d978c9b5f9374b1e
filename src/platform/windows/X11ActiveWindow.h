#pragma once
#include "platform/windows/ActiveWindow.h"

#include <atomic>

// The active window as an X11 window manager publishes it: the root window's
// _NET_ACTIVE_WINDOW, and that window's _NET_WM_PID. Without X11 (Wayland,
// offscreen) the answer is "not available", logged once.
class X11ActiveWindow final : public ActiveWindow {
 public:
  std::optional<pid_t> frontmostPid() const override;

 private:
  mutable std::atomic<bool> notAvailableLogged_{false};
};
