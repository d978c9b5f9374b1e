#pragma once
#include "platform/session/SessionBus.h"

#include <vector>

class FakeSessionBus final : public SessionBus {
 public:
  Claim claim = Claim::Owner;
  std::vector<bool> posted;  // activate flags of showWindow posts
  ShowWindowHandler showWindow;
  ControlHandler control;

  Claim claimSingleInstance() override { return claim; }
  bool postShowWindow(bool activate) override {
    posted.push_back(activate);
    return true;
  }
  void onShowWindow(ShowWindowHandler handler) override { showWindow = std::move(handler); }
  void onControl(ControlHandler handler) override { control = std::move(handler); }

  // Acts as a control broadcast would; with no handler set yet, the message is simply lost.
  void send(const QString& name, const QString& object = QString()) {
    if (control) control(name, object);
  }
};

class FakeSessionWatch final : public SessionWatch {
 public:
  bool locked = false;
  std::function<void(bool)> lockHandler;
  std::function<void(bool)> sleepHandler;
  std::function<void()> shutdownHandler;

  void onShutdown(std::function<void()> handler) override { shutdownHandler = std::move(handler); }
  void onLockChanged(std::function<void(bool)> handler) override { lockHandler = std::move(handler); }
  void onSleepChanged(std::function<void(bool)> handler) override { sleepHandler = std::move(handler); }
  bool screenLocked() const override { return locked; }

  // `locked` is set before the handler runs, so a handler that asks screenLocked sees the new
  // state.
  void lock(bool on) {
    locked = on;
    if (lockHandler) lockHandler(on);
  }
  void sleep(bool on) {
    if (sleepHandler) sleepHandler(on);
  }
  void shutdown() {
    if (shutdownHandler) shutdownHandler();
  }
};
