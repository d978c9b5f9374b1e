#pragma once
#include <QString>
#include <QStringList>

// How a built-in self-test's verdict reads on the command line: the passed
// line, or "<name>: FAILED" with one "  - " line per failure.
namespace SelfTestVerdict {
QString text(const QString& name, const QString& passedLine, const QStringList& failures);
// Prints the text on standard output; answers the exit code (0 passed, 1 not).
int print(const QString& name, const QString& passedLine, const QStringList& failures);
}  // namespace SelfTestVerdict
