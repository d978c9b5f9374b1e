#pragma once
#include <QString>
#include <QStringList>

// Starting this application again once this process has ended: a fixed
// script waits up to 20 s for the process to go, then replaces itself with
// the executable. The pid and the path reach it as positional arguments,
// never pasted into the script's text.
namespace Relaunch {
inline const QString shell = QStringLiteral("/bin/sh");
QStringList arguments(qint64 pid, const QString& executable);
// Starts the script detached; false when it could not start.
bool start(qint64 pid, const QString& executable);
}  // namespace Relaunch
