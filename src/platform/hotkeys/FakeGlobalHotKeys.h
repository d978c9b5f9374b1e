/*
 * A test double for global hot keys. It keeps live registrations by ref, counts register and
 * unregister calls, lets a test force a failure status, and presses a key by id.
 */
#pragma once
#include "platform/hotkeys/GlobalHotKeys.h"

#include <map>

class FakeGlobalHotKeys final : public GlobalHotKeys {
 public:
  struct Registration {
    quint32 keyCode, modifiers, id;
  };
  bool isAvailable = true;
  int nextStatus = HotKeyStatus::ok;

  bool available() const override { return isAvailable; }
  int registerHotKey(quint32 keyCode, quint32 modifiers, quint32 id, Ref* ref) override {
    ++registerCalls;
    if (!isAvailable) return HotKeyStatus::notAvailable;
    /* A forced status fails every call until the test resets it, and unavailability is checked
       first. Refs count up from 1. */
    if (nextStatus != HotKeyStatus::ok) return nextStatus;
    *ref = ++next_;
    live[*ref] = {keyCode, modifiers, id};
    return HotKeyStatus::ok;
  }
  void unregisterHotKey(Ref ref) override {
    live.erase(ref);
    ++unregisterCalls;
  }
  void press(quint32 id) {
    if (onPressed) onPressed(id);
  }

  std::map<Ref, Registration> live;
  int registerCalls = 0;
  int unregisterCalls = 0;

 private:
  Ref next_ = 0;
};
