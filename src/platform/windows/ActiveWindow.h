#pragma once
#include <QString>
#include <optional>
#include <sys/types.h>

// Which application is in front: the process that owns the active window.
class ActiveWindow {
 public:
  virtual ~ActiveWindow() = default;
  // Nothing when no window is active, or the desktop does not say (Wayland,
  // no window manager, a window that names no process).
  virtual std::optional<pid_t> frontmostPid() const = 0;
};
