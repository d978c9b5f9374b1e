#pragma once
#include <cstdint>
#include <functional>

// Display reconfiguration events, with the flag bits of the platform's
// display change summary (begin 0x1, moved 0x2, main 0x4, mode 0x8, added
// 0x10, removed 0x20, enabled 0x100, disabled 0x200, mirror 0x400,
// unmirror 0x800, desktop shape 0x1000).
namespace DisplayFlags {
inline constexpr std::uint32_t begin = 0x1, moved = 0x2, setMain = 0x4, setMode = 0x8, add = 0x10, remove = 0x20,
                               enabled = 0x100, disabled = 0x200, mirror = 0x400, unmirror = 0x800,
                               desktopShape = 0x1000;
}

class DisplaySource {
 public:
  using Handler = std::function<void(std::uint32_t display, std::uint32_t flags)>;
  virtual ~DisplaySource() = default;
  // The handler may be called on any thread.
  virtual void setHandler(Handler handler) = 0;
  // Online displays, or -1 when the count cannot be had.
  virtual int onlineDisplayCount() const = 0;
};
