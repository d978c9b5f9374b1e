/*
 * Serves a set window list and pictures by id; with availableAnswer false it answers like a
 * desktop with no readable window system, no windows and null pictures.
 */
#pragma once
#include "platform/windows/TopLevelWindows.h"

#include <map>

class FakeTopLevelWindows final : public TopLevelWindows {
 public:
  std::vector<TopWindow> list;
  std::map<uint32_t, QImage> pictures;
  bool availableAnswer = true;
  /* The size of the last capture call, recorded even when it returns null; mutable because capture
     is const. */
  mutable QSize lastCaptureSize;
  bool available() const override { return availableAnswer; }
  std::vector<TopWindow> windows() const override { return availableAnswer ? list : std::vector<TopWindow>{}; }
  QImage capture(uint32_t id, const QSize& size) const override {
    lastCaptureSize = size;
    auto it = pictures.find(id);
    return it == pictures.end() || !availableAnswer ? QImage() : it->second.scaled(size);
  }
};
