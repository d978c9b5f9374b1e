#pragma once
#include "platform/hotkeys/GlobalHotKeys.h"

#include <QAbstractNativeEventFilter>
#include <map>
#include <QtGlobal>
#include <optional>

// Hot keys as X11 key grabs on the root window, delivered through Qt's
// native event filter. A key held down counts once: the server's auto-repeat
// (presses without a release between, or a release and a press at the same
// instant) is not a new press. Without an X11 display (Wayland, offscreen)
// every registration answers "not available", logged once.
class X11GlobalHotKeys final : public GlobalHotKeys, public QAbstractNativeEventFilter {
 public:
  X11GlobalHotKeys();
  ~X11GlobalHotKeys() override;
  bool available() const override;
  int registerHotKey(quint32 keyCode, quint32 modifiers, quint32 id, Ref* ref) override;
  void unregisterHotKey(Ref ref) override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  // The X11 key symbol of a stored key code, or none.
  static std::optional<unsigned long> keysymFor(quint32 keyCode);
  // The X11 modifier state of a stored mask (command is the Super key).
  static quint16 x11Modifiers(quint32 modifiers);

 private:
  struct Grab {
    quint8 keycode;
    quint16 mods;
    quint32 id;
  };
  bool grab(const Grab& g, bool on);
  // Whether a press is the server repeating a key that is still down.
  bool repeated(quint8 keycode, quint32 time);
  std::map<Ref, Grab> grabs_;
  std::map<quint8, bool> down_;          // grabbed keys pressed and not yet released
  std::map<quint8, quint32> releasedAt_;  // when each was last released (server time)
  Ref next_ = 0;
  bool filterInstalled_ = false;
  bool notAvailableLogged_ = false;
};
