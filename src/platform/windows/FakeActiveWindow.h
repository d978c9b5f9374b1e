/*
 * Answers frontmostPid with whatever a test puts in pid.
 */
#pragma once
#include "platform/windows/ActiveWindow.h"

class FakeActiveWindow final : public ActiveWindow {
 public:
  std::optional<pid_t> pid;
  std::optional<pid_t> frontmostPid() const override { return pid; }
};
