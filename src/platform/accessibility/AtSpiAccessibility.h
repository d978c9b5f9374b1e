#pragma once
#include "platform/accessibility/Accessibility.h"

#include <atomic>

// AT-SPI over D-Bus: the accessibility bus's address from the session bus
// (org.a11y.Bus), its registry's applications, and each element's
// Description and children, with a 1 s limit on every request. Without a
// session bus or an accessibility bus the answer is empty, logged once.
class AtSpiAccessibility final : public Accessibility {
 public:
  QStringList descriptions(const AppTest& isApp, const AccessibleWalk& walk) const override;

 private:
  mutable std::atomic<bool> noBusLogged_{false};
};
