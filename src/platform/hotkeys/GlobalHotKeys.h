#pragma once
#include <QtGlobal>
#include <cstdint>
#include <functional>

// System-wide hot keys. Keys and modifiers come in the stored form of the
// recording shortcut: ANSI virtual key codes and the modifier masks below;
// each implementation maps them to its own keys at the edge.
namespace CarbonMods {
inline constexpr quint32 command = 256, shift = 512, option = 2048, control = 4096;
}

namespace HotKeyStatus {
inline constexpr int ok = 0;
inline constexpr int notAvailable = -1;  // no X11 display: Wayland or headless
inline constexpr int unknownKey = -2;    // the key does not exist on this keyboard
inline constexpr int taken = -9878;      // another program holds the combination
}  // namespace HotKeyStatus

class GlobalHotKeys {
 public:
  using Ref = std::uint64_t;
  virtual ~GlobalHotKeys() = default;
  virtual bool available() const = 0;
  // Returns a status (0 on success); on success *ref names the registration.
  virtual int registerHotKey(quint32 keyCode, quint32 modifiers, quint32 id, Ref* ref) = 0;
  virtual void unregisterHotKey(Ref ref) = 0;
  // A registered key was pressed; called on the main thread with its id.
  std::function<void(quint32 id)> onPressed;
};
