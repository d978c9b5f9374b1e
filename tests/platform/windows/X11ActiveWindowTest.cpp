/*
 * Acts as a window manager through its own Xlib connection. It points _NET_ACTIVE_WINDOW on the
 * root at a window, sets that window's _NET_WM_PID, and checks what X11ActiveWindow::frontmostPid
 * reads back. XOpenDisplay(nullptr) connects to the display named by DISPLAY.
 */
#include "platform/windows/X11ActiveWindow.h"

#include <gtest/gtest.h>
#include <unistd.h>
// Xlib last: its macros (None, Bool) break the headers before it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Another client's window made active the way a window manager does it.
TEST(X11ActiveWindow, ThePidOfTheActiveWindowAsTheWindowManagerPublishesIt) {
  X11ActiveWindow active;
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const Window root = DefaultRootWindow(d);
  const Atom activeAtom = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  EXPECT_EQ(active.frontmostPid(), std::nullopt) << "no window manager has said anything yet";

  const Window window = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
  // Held as unsigned long because Xlib takes format-32 property data as an array of long.
  const unsigned long pid = 4321;
  XChangeProperty(d, window, pidAtom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XChangeProperty(d, root, activeAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
  // Flushes the changes to the server before the other connection reads them. Without it they
  // could still be waiting in this client's buffer.
  XSync(d, False);
  EXPECT_EQ(active.frontmostPid(), 4321);

  // This window has no _NET_WM_PID, so making it active must give nullopt, not the earlier 4321.
  const Window nameless = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
  XChangeProperty(d, root, activeAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&nameless),
                  1);
  XSync(d, False);
  EXPECT_EQ(active.frontmostPid(), std::nullopt) << "a window that names no process";
  XCloseDisplay(d);
}
