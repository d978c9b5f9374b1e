#include "app/Relaunch.h"

#include <QProcess>

namespace Relaunch {
QStringList arguments(qint64 pid, const QString& executable) {
  static const QString script = QStringLiteral(
      "i=0; while [ $i -lt 100 ] && kill -0 \"$1\" 2>/dev/null; do i=$((i+1)); sleep 0.2; done; exec \"$2\"");
  return {QStringLiteral("-c"), script, QStringLiteral("quillon-relaunch"), QString::number(pid), executable};
}

bool start(qint64 pid, const QString& executable) {
  // Detached: the script must outlive this process, which it waits for.
  return QProcess::startDetached(shell, arguments(pid, executable));
}
}  // namespace Relaunch
