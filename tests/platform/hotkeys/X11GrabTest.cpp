#include "platform/hotkeys/X11GlobalHotKeys.h"

// gtest first: Xlib defines None and Bool as macros, which break its headers.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <QtGui/qguiapplication_platform.h>

namespace {
xcb_key_press_event_t keyPress(quint8 keycode, quint16 state) {
  xcb_key_press_event_t event{};
  event.response_type = XCB_KEY_PRESS;
  event.detail = keycode;
  event.state = state;
  return event;
}
}  // namespace

TEST(X11GrabTest, GrabbedKeyReachesTheHandlerWhateverTheLockKeys) {
  X11GlobalHotKeys keys;
  ASSERT_TRUE(keys.available()) << "needs an X11 display";
  std::vector<quint32> pressed;
  keys.onPressed = [&](quint32 id) { pressed.push_back(id); };
  GlobalHotKeys::Ref ref = 0;
  ASSERT_EQ(keys.registerHotKey(15, 768, 1, &ref), HotKeyStatus::ok);

  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  const quint8 r = XKeysymToKeycode(x11->display(), XK_r);
  auto deliver = [&](quint16 state) {
    auto event = keyPress(r, state);
    return keys.nativeEventFilter("xcb_generic_event_t", &event, nullptr);
  };
  EXPECT_TRUE(deliver(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
  EXPECT_TRUE(deliver(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2));
  EXPECT_FALSE(deliver(XCB_MOD_MASK_4));
  EXPECT_EQ(pressed, (std::vector<quint32>{1, 1}));

  keys.unregisterHotKey(ref);
  EXPECT_FALSE(deliver(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
}

TEST(X11GrabTest, ComboHeldByAnotherClientIsReportedTaken) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode p = XKeysymToKeycode(other, XK_p);
  XGrabKey(other, p, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  X11GlobalHotKeys keys;
  GlobalHotKeys::Ref ref = 0;
  EXPECT_EQ(keys.registerHotKey(35, 6144, 1, &ref), HotKeyStatus::taken);
  XCloseDisplay(other);
}
