#pragma once
#include "app/services/Keep.h"
#include "dayrecord/Confidential.h"

// Keep and scrub behind the shell's `Keep` service. What is not built yet
// keeps the service's do-nothing defaults.
class QueueKeep final : public Keep {
 public:
  void setConfidentialRoot(const QString& root) override { Confidential::setRoot(root); }
};
