#pragma once

// How the running process may present itself, as the desktop's application
// object would hold it: accessory (tray only, the default of the launch
// path), regular (a taskbar entry while a window shows) or prohibited
// (command-line runs: never a window, never focus). Process-wide, like the
// platform setting it stands in for; main thread.
enum class ActivationPolicy { Regular, Accessory, Prohibited };

namespace Activation {
inline ActivationPolicy& current() {
  static ActivationPolicy policy = ActivationPolicy::Accessory;
  return policy;
}
inline void set(ActivationPolicy p) { current() = p; }
inline ActivationPolicy policy() { return current(); }
}  // namespace Activation
