#pragma once
// Real key presses on an X server (the XTEST extension), as a keyboard
// gives them: grabs, focus and the server's auto-repeat all apply.
#include <QByteArray>
#include <QString>
#include <QThread>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <initializer_list>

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

  // The window with the keyboard focus has this name.
  bool focused(const char* name) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d_, &focus, &revert);
    char* title = nullptr;
    const bool match = focus > PointerRoot && XFetchName(d_, focus, &title) && title && QByteArray(title) == name;
    if (title) XFree(title);
    return match;
  }

  // A mapped top-level window whose name is `name` (no window manager: the
  // root's children are the top-level windows).
  bool windowShown(const char* name) {
    Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d_, root, &root, &parent, &children, &count)) return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attrs;
      char* title = nullptr;
      if (XGetWindowAttributes(d_, children[i], &attrs) && attrs.map_state == IsViewable &&
          XFetchName(d_, children[i], &title) && title) {
        found = QByteArray(title) == name;
      }
      if (title) XFree(title);
    }
    if (children) XFree(children);
    return found;
  }

 private:
  Display* d_;
};
