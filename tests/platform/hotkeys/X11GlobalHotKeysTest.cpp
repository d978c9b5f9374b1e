/*
 * Checks X11GlobalHotKeys where no X11 display is present: each registration reports notAvailable
 * and the log gets exactly one "not available" line, not one per attempt. It also checks the
 * static maps from stored key codes to X11 keysyms and from stored modifier masks to xcb masks.
 */
#include "platform/hotkeys/X11GlobalHotKeys.h"
#include "platform/log/FakeLogSink.h"

#include <X11/keysym.h>
#include <xcb/xproto.h>
#include <gtest/gtest.h>

TEST(X11GlobalHotKeys, WithoutAnX11DisplayEveryRegistrationIsNotAvailableLoggedOnce) {
  FakeLogSink sink;
  AppLog::setSink(&sink);
  X11GlobalHotKeys keys;
  EXPECT_FALSE(keys.available());
  GlobalHotKeys::Ref ref = 0;
  EXPECT_EQ(keys.registerHotKey(15, 768, 1, &ref), HotKeyStatus::notAvailable);
  EXPECT_EQ(keys.registerHotKey(15, 6400, 2, &ref), HotKeyStatus::notAvailable);
  // The sink is detached before it goes out of scope.
  AppLog::setSink(nullptr);
  EXPECT_EQ(sink.lines().filter(QStringLiteral("not available")).size(), 1);
}

TEST(X11GlobalHotKeys, StoredKeysMapToX11Keys) {
  EXPECT_EQ(X11GlobalHotKeys::keysymFor(15), static_cast<unsigned long>(XK_r));
  EXPECT_EQ(X11GlobalHotKeys::keysymFor(35), static_cast<unsigned long>(XK_p));
  EXPECT_EQ(X11GlobalHotKeys::keysymFor(36), static_cast<unsigned long>(XK_Return));
  EXPECT_EQ(X11GlobalHotKeys::keysymFor(49), static_cast<unsigned long>(XK_space));
  // Codes with no mapping give an empty result rather than a keysym.
  EXPECT_FALSE(X11GlobalHotKeys::keysymFor(10).has_value());
  EXPECT_FALSE(X11GlobalHotKeys::keysymFor(96).has_value());
  // 768 is 256 + 512 and 6400 is 256 + 2048 + 4096; the 256 bit the two share matches the Mod4 the
  // two results share.
  EXPECT_EQ(X11GlobalHotKeys::x11Modifiers(768), XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT);
  EXPECT_EQ(X11GlobalHotKeys::x11Modifiers(6400), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
}
