/*
 * Returns the preset answer whatever the test and walk, counting calls atomically across threads.
 */
#pragma once
#include "platform/accessibility/Accessibility.h"

#include <atomic>

class FakeAccessibility final : public Accessibility {
 public:
  QStringList answer;
  mutable std::atomic<int> calls{0};
  QStringList descriptions(const AppTest&, const AccessibleWalk&) const override {
    ++calls;
    return answer;
  }
};
