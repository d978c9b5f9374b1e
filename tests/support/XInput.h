#pragma once
// Real input on an X server (the XTEST extension), as a keyboard and a mouse
// give it: grabs, focus and the server's auto-repeat all apply; and what the
// screen holds, read from the window tree (no window manager: the root's
// children are the top-level windows).
#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <functional>
#include <initializer_list>
#include <optional>

class XInput {
 public:
  explicit XInput(const QString& display) : d_(XOpenDisplay(display.toLatin1().constData())) {
    // Windows come and go while they are listed: a vanished one is no error here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XInput() {
    if (d_) XCloseDisplay(d_);
  }
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;
  bool ok() const { return d_ != nullptr; }

  // Presses the keys in order, holds them `holdMs`, releases them in reverse.
  void chord(std::initializer_list<KeySym> keys, int holdMs = 50) {
    for (KeySym k : keys) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, k), True, 0);
    XFlush(d_);
    QThread::msleep(holdMs);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
      XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *it), False, 0);
    XFlush(d_);
  }

  // Clicks a mouse button at a point of the screen.
  void click(QPoint at, unsigned button) {
    XTestFakeMotionEvent(d_, -1, at.x(), at.y(), 0);
    XTestFakeButtonEvent(d_, button, True, 0);
    XTestFakeButtonEvent(d_, button, False, 30);
    XFlush(d_);
  }

  // The window with the keyboard focus has this name.
  bool focused(const char* name) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    return focus > PointerRoot && named(focus, name);
  }

  // A viewable top-level window has this name.
  bool windowShown(const char* name) {
    bool found = false;
    walk(DefaultRootWindow(d_), 0, [&](Window w, int depth, const XWindowAttributes& attrs) {
      found = found || (depth == 1 && attrs.map_state == IsViewable && named(w, name));
    });
    return found;
  }

  // The centre, on the screen, of a mapped window of this program (its
  // WM_CLASS name) inside another program's window: a tray icon docked in a
  // tray host.
  std::optional<QPoint> docked(const char* program) {
    std::optional<QPoint> found;
    const Window root = DefaultRootWindow(d_);
    walk(root, 0, [&](Window w, int depth, const XWindowAttributes& attrs) {
      if (depth < 2 || found || attrs.map_state == IsUnmapped || !ofProgram(w, program)) return;
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(d_, w, root, attrs.width / 2, attrs.height / 2, &x, &y, &child);
      found = QPoint(x, y);
    });
    return found;
  }

  // Where an open menu of this program stands on the screen, once it is
  // drawn (it takes no input before): a viewable top-level window the window
  // manager never sees, taller than a tooltip (a menu without a parent
  // window says no window type).
  std::optional<QRect> menu(const char* program) {
    std::optional<QRect> found;
    walk(DefaultRootWindow(d_), 0, [&](Window w, int depth, const XWindowAttributes& attrs) {
      if (!found && depth == 1 && attrs.override_redirect && attrs.map_state == IsViewable && attrs.height > 60 &&
          ofProgram(w, program) && drawn(w, attrs))
        found = QRect(attrs.x, attrs.y, attrs.width, attrs.height);
    });
    return found;
  }

 private:
  bool named(Window w, const char* name) {
    char* title = nullptr;
    const bool match = XFetchName(d_, w, &title) && title && QByteArray(title) == name;
    if (title) XFree(title);
    return match;
  }
  // The window's middle is no longer the black of a window never painted.
  bool drawn(Window w, const XWindowAttributes& attrs) {
    XImage* image = XGetImage(d_, w, attrs.width / 2, attrs.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const bool painted = XGetPixel(image, 0, 0) != 0;
    XDestroyImage(image);
    return painted;
  }
  bool ofProgram(Window w, const char* program) {
    XClassHint hint{};
    if (!XGetClassHint(d_, w, &hint)) return false;
    const bool match = hint.res_name && QByteArray(hint.res_name) == program;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
  }
  void walk(Window w, int depth, const std::function<void(Window, int, const XWindowAttributes&)>& visit) {
    XWindowAttributes attrs;
    if (depth > 0 && XGetWindowAttributes(d_, w, &attrs)) visit(w, depth, attrs);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) walk(children[i], depth + 1, visit);
    if (children) XFree(children);
  }

  Display* d_;
};
