/*
 * Finds the process of the active window through Qt's own X11 connection: the root window's
 * _NET_ACTIVE_WINDOW names the window, and that window's _NET_WM_PID names its process. Any step
 * that finds nothing ends in no answer. The missing-display notice is logged once per object.
 */
#include "platform/windows/X11ActiveWindow.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>

namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
  std::free(reply);
  return a;
}

// The first 32-bit value of a property, or nothing.
std::optional<uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  // An unknown atom means no window can carry the property, so no request is sent.
  if (property == XCB_ATOM_NONE) return std::nullopt;
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr);
  std::optional<uint32_t> value;
  // Only 32-bit data with at least four bytes counts.
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
    value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
  std::free(reply);
  return value;
}
}  // namespace

std::optional<pid_t> X11ActiveWindow::frontmostPid() const {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) {
    // exchange returns the earlier value, so only the first call logs, also across threads.
    if (!notAvailableLogged_.exchange(true))
      NSLog("Quillon: the application in front is not available here (no X11 display); auto-follow sees no meeting app");
    return std::nullopt;
  }
  // The first screen's root only.
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return std::nullopt;
  const auto active = cardinal(c, screen->root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
  if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
  const auto pid = cardinal(c, *active, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
  // A pid of 0 names no process and is no answer.
  if (!pid || *pid == 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}
