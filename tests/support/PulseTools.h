#pragma once
// For tests run under with-pulse.sh: talk to the private sound server.
#include "core/ChildProcess.h"

#include <gtest/gtest.h>

namespace PulseTools {
// Runs pactl with the arguments; answers its output (a loaded module's index).
inline QString pactl(const QStringList& args) {
  ChildRequest r;
  r.program = QStringLiteral("pactl");
  r.args = args;
  r.timeLimit = 10;
  const ChildResult res = ChildProcess::run(r);
  EXPECT_TRUE(res.ok()) << args.join(' ').toStdString() << res.err.toStdString();
  return QString::fromUtf8(res.out).trimmed();
}
}  // namespace PulseTools
