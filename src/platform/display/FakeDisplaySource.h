/*
 * A scripted display source: tests set the online count, fire changes by hand and count how often
 * a handler was set.
 */
#pragma once
#include "platform/display/DisplaySource.h"

class FakeDisplaySource final : public DisplaySource {
 public:
  int online = 1;
  void setHandler(Handler handler) override {
    handler_ = std::move(handler);
    ++registrations;
  }
  int onlineDisplayCount() const override { return online; }
  /* Does nothing until a handler is set. */
  void emitChange(std::uint32_t display, std::uint32_t flags) {
    if (handler_) handler_(display, flags);
  }
  int registrations = 0;

 private:
  Handler handler_;
};
