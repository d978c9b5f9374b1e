/*
 * Builds a self-test's command-line verdict and prints it. `print` gets its text from `text`, adds
 * a newline, writes it to standard output and answers 0 when there were no failures, else 1.
 */
#include "core/SelfTestVerdict.h"

#include "core/Files.h"

#include <unistd.h>

namespace SelfTestVerdict {
QString text(const QString& name, const QString& passedLine, const QStringList& failures) {
  if (failures.isEmpty()) return passedLine;
  // Example: name "x" with failures "a" and "b" gives "x: FAILED", then "  - a", then "  - b" on
  // separate lines.
  return name + QStringLiteral(": FAILED\n  - ") + failures.join(QStringLiteral("\n  - "));
}

int print(const QString& name, const QString& passedLine, const QStringList& failures) {
  const QByteArray bytes = (text(name, passedLine, failures) + QLatin1Char('\n')).toUtf8();
  Files::writeAll(STDOUT_FILENO, bytes.constData(), bytes.size());
  return failures.isEmpty() ? 0 : 1;
}
}  // namespace SelfTestVerdict
