/*
 * Needs a live X11 display and checks X11GlobalHotKeys' grabs there. Synthetic xcb key events go
 * through nativeEventFilter to show that lock modifiers do not stop a match and that unregistering
 * ends it. A combination already grabbed by another connection must be reported as taken. Real
 * input sent through XInput shows that a held key counts as one press.
 */
#include "platform/hotkeys/X11GlobalHotKeys.h"

// gtest first: Xlib defines None and Bool as macros, which break its headers.
#include <gtest/gtest.h>

#include "support/TestEnv.h"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <QtGui/qguiapplication_platform.h>
// Xlib last: its macros (None, Bool) break the headers after it.
#include "support/XInput.h"

namespace {
// Only type, keycode, modifier state and time are set; every other field is zero.
xcb_key_press_event_t keyEvent(quint8 type, quint8 keycode, quint16 state, quint32 time) {
  xcb_key_press_event_t event{};
  event.response_type = type;
  event.detail = keycode;
  event.state = state;
  event.time = time;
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
  quint32 time = 1000;
  // Sends a press and a release 100 time units apart and returns whether the filter took the
  // press.
  auto deliver = [&](quint16 state) {
    auto press = keyEvent(XCB_KEY_PRESS, r, state, time += 100);
    const bool taken = keys.nativeEventFilter("xcb_generic_event_t", &press, nullptr);
    auto release = keyEvent(XCB_KEY_RELEASE, r, state, time += 100);
    keys.nativeEventFilter("xcb_generic_event_t", &release, nullptr);
    return taken;
  };
  EXPECT_TRUE(deliver(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
  // Adding Lock and Mod2 to the combination must still match.
  EXPECT_TRUE(deliver(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2));
  // Super without Shift must pass through untaken.
  EXPECT_FALSE(deliver(XCB_MOD_MASK_4));
  // Only the two matching presses reach onPressed, each with id 1.
  EXPECT_EQ(pressed, (std::vector<quint32>{1, 1}));

  keys.unregisterHotKey(ref);
  EXPECT_FALSE(deliver(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
}

TEST(X11GrabTest, ComboHeldByAnotherClientIsReportedTaken) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode p = XKeysymToKeycode(other, XK_p);
  // XSync makes the other connection's grab reach the server before registration tries the same
  // combination.
  XGrabKey(other, p, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  X11GlobalHotKeys keys;
  GlobalHotKeys::Ref ref = 0;
  // Stored code 35 is p, and modifier mask 6144 is 2048 + 4096, the two bits of 6400 that are not
  // the 256 Mod4 bit.
  EXPECT_EQ(keys.registerHotKey(35, 6144, 1, &ref), HotKeyStatus::taken);
  XCloseDisplay(other);
}

// The server repeats a held key; the owner pressed it once.
TEST(X11GrabTest, AHeldKeyCountsOnce) {
  X11GlobalHotKeys keys;
  int pressed = 0;
  keys.onPressed = [&](quint32) { ++pressed; };
  GlobalHotKeys::Ref ref = 0;
  ASSERT_EQ(keys.registerHotKey(15, 768, 1, &ref), HotKeyStatus::ok);
  XInput input(QString::fromLocal8Bit(qgetenv("DISPLAY")));
  ASSERT_TRUE(input.ok());
  input.chord({XK_Super_L, XK_Shift_L, XK_r}, 1500);
  // A predicate that is never true makes this a 200 ms pause between the hold and the tap.
  TestEnv::waitFor([] { return false; }, 200);
  input.chord({XK_Super_L, XK_Shift_L, XK_r});
  ASSERT_TRUE(TestEnv::waitFor([&] { return pressed >= 2; }, 5000)) << pressed;
  // The extra 300 ms lets any late repeat arrive before the exact count is checked.
  TestEnv::waitFor([] { return false; }, 300);
  EXPECT_EQ(pressed, 2) << "a 1.5 s hold and a tap are two presses";
}
