#pragma once
#include "platform/windows/TopLevelWindows.h"

#include <map>

class FakeTopLevelWindows final : public TopLevelWindows {
 public:
  std::vector<TopWindow> list;
  std::map<uint32_t, QImage> pictures;
  std::vector<TopWindow> windows() const override { return list; }
  QImage capture(uint32_t id, const QSize& size) const override {
    auto it = pictures.find(id);
    return it == pictures.end() ? QImage() : it->second.scaled(size);
  }
};
