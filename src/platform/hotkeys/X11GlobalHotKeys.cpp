/*
 * Registers global hot keys as X11 key grabs on the root window and reports their presses through
 * a Qt native event filter. registerHotKey turns a stored key code and modifier mask into an X
 * keycode and X modifier state, then grabs that key once for each lock-key combination. Each
 * successful grab is kept in grabs_ under a new Ref so that unregisterHotKey and the destructor
 * can release it. nativeEventFilter watches key presses and releases. It records the down state
 * and release times that repeated() uses to report a held key only once.
 */
#include "platform/hotkeys/X11GlobalHotKeys.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

namespace {
// Lock keys that must not stop a grab from matching: Caps Lock, Num Lock.
constexpr quint16 kIgnoredMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// Only Shift, Control, Mod1 and Mod4 are compared when matching a press. Lock and button bits in
// the event state are dropped, so a grab's mods must use only these bits, which x11Modifiers
// guarantees.
constexpr quint16 kMatchedMasks = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Null when there is no QGuiApplication or when the platform is not X11, and every caller treats
// that as hot keys being unavailable.
QNativeInterface::QX11Application* x11() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}
}  // namespace

X11GlobalHotKeys::X11GlobalHotKeys() = default;

X11GlobalHotKeys::~X11GlobalHotKeys() {
  // Releases every remaining grab before the filter is removed, so no key stays grabbed once the
  // object is gone.
  for (const auto& [ref, g] : grabs_) grab(g, false);
  if (filterInstalled_ && QCoreApplication::instance())
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11GlobalHotKeys::available() const {
  auto* native = x11();
  return native && native->connection() && native->display();
}

std::optional<unsigned long> X11GlobalHotKeys::keysymFor(quint32 keyCode) {
  // A fixed lookup from stored key codes to X key symbols: 49 gives XK_space, and a code not
  // listed, such as 10 or 42, gives none.
  static const std::map<quint32, unsigned long> table = {
      {0, XK_a},  {1, XK_s},  {2, XK_d},  {3, XK_f},  {4, XK_h},  {5, XK_g},  {6, XK_z},  {7, XK_x},
      {8, XK_c},  {9, XK_v},  {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y},
      {17, XK_t}, {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {24, XK_equal},
      {25, XK_9}, {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0}, {30, XK_bracketright}, {31, XK_o},
      {32, XK_u}, {33, XK_bracketleft}, {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l}, {38, XK_j},
      {39, XK_apostrophe}, {40, XK_k}, {41, XK_semicolon}, {43, XK_comma}, {44, XK_slash}, {45, XK_n},
      {46, XK_m}, {47, XK_period}, {48, XK_Tab}, {49, XK_space}};
  const auto it = table.find(keyCode);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Example: command|shift gives XCB_MOD_MASK_4|XCB_MOD_MASK_SHIFT; a mask with none of the four
// flags gives 0.
quint16 X11GlobalHotKeys::x11Modifiers(quint32 modifiers) {
  quint16 mods = 0;
  if (modifiers & CarbonMods::command) mods |= XCB_MOD_MASK_4;
  if (modifiers & CarbonMods::shift) mods |= XCB_MOD_MASK_SHIFT;
  if (modifiers & CarbonMods::option) mods |= XCB_MOD_MASK_1;
  if (modifiers & CarbonMods::control) mods |= XCB_MOD_MASK_CONTROL;
  return mods;
}

// Issues a checked grab or ungrab for each of the four lock-key combinations and waits on each
// one. Any error makes the result false, but the remaining combinations are still attempted.
bool X11GlobalHotKeys::grab(const Grab& g, bool on) {
  auto* native = x11();
  if (!native) return false;
  xcb_connection_t* conn = native->connection();
  // Only the first screen's root window is used.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
  if (!screen) return false;
  bool ok = true;
  for (quint16 extra : kIgnoredMasks) {
    const quint16 mods = g.mods | extra;
    xcb_void_cookie_t cookie =
        on ? xcb_grab_key_checked(conn, 1, screen->root, mods, g.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
           : xcb_ungrab_key_checked(conn, g.keycode, screen->root, mods);
    // xcb_request_check blocks for the server's reply, and the error it returns must be freed by
    // the caller.
    if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
      ok = false;
      free(error);
    }
  }
  xcb_flush(conn);
  return ok;
}

// The steps run in order: availability check, key symbol, keycode, filter installation, then the
// grab. The ref is written only on success, and because next_ is pre-incremented the first ref is
// 1.
int X11GlobalHotKeys::registerHotKey(quint32 keyCode, quint32 modifiers, quint32 id, Ref* ref) {
  if (!available()) {
    if (!notAvailableLogged_) {
      notAvailableLogged_ = true;
      NSLog("Quillon: global hot keys are not available here (no X11 display); the menu keys still work");
    }
    return HotKeyStatus::notAvailable;
  }
  const auto keysym = keysymFor(keyCode);
  if (!keysym) return HotKeyStatus::unknownKey;
  // XKeysymToKeycode gives 0 when the current keyboard mapping has no key for that symbol.
  const KeyCode code = XKeysymToKeycode(x11()->display(), static_cast<KeySym>(*keysym));
  if (code == 0) return HotKeyStatus::unknownKey;
  if (!filterInstalled_) {
    QCoreApplication::instance()->installNativeEventFilter(this);
    filterInstalled_ = true;
  }
  const Grab g{static_cast<quint8>(code), x11Modifiers(modifiers), id};
  if (!grab(g, true)) {
    // If any combination failed, all four are released so that a partly grabbed key does not
    // linger.
    grab(g, false);
    return HotKeyStatus::taken;
  }
  *ref = ++next_;
  grabs_[*ref] = g;
  return HotKeyStatus::ok;
}

void X11GlobalHotKeys::unregisterHotKey(Ref ref) {
  const auto it = grabs_.find(ref);
  if (it == grabs_.end()) return;
  grab(it->second, false);
  grabs_.erase(it);
}

// A press counts as a repeat when the key is still marked down, or when it was released at exactly
// this server time. For example, a release at t=500 followed by a press at 500 is a repeat, while
// a press at 620 is a new press.
bool X11GlobalHotKeys::repeated(quint8 keycode, quint32 time) {
  bool& down = down_[keycode];
  const auto released = releasedAt_.find(keycode);
  const bool repeat = down || (released != releasedAt_.end() && released->second == time);
  down = true;
  return repeat;
}

bool X11GlobalHotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || !message) return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // Clears the high bit that marks events sent by another client, so those are matched like real
  // key events.
  const quint8 type = event->response_type & ~0x80;
  if (type == XCB_KEY_RELEASE) {
    auto* key = reinterpret_cast<xcb_key_release_event_t*>(event);
    // Only keys already seen down are tracked, so releases of other keys do not grow the maps. The
    // release is passed on by returning false.
    if (down_.count(key->detail)) {
      down_[key->detail] = false;
      releasedAt_[key->detail] = key->time;
    }
    return false;
  }
  if (type != XCB_KEY_PRESS) return false;
  auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
  const quint16 state = key->state & kMatchedMasks;
  // The first grab in ref order that matches both keycode and state takes the event.
  for (const auto& [ref, g] : grabs_) {
    if (g.keycode != key->detail || g.mods != state) continue;
    if (!repeated(key->detail, key->time) && onPressed) onPressed(g.id);
    // A matching press is consumed even when it is a repeat; onPressed fires only for the first
    // press.
    return true;
  }
  return false;
}
