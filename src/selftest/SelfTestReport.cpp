/*
 * Each check becomes an indented ok or FAIL line, and each failure is also counted.
 */
#include "selftest/SelfTestReport.h"

void SelfTestReport::check(bool ok, const QString& message) {
  lines_ << (ok ? QStringLiteral("  ok    ") : QStringLiteral("  FAIL  ")) + message;
  if (!ok) ++failures_;
}
