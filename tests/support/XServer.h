#pragma once
// A private X server for one test. Xvfb picks a free display itself and says
// which (-displayfd), so tests of several engineers never share one.
#include <QProcess>
#include <QString>
#include <csignal>

class XServer {
 public:
  XServer() {
    p_.setProgram(QStringLiteral("Xvfb"));
    p_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    p_.setStandardErrorFile(QProcess::nullDevice());
    p_.start();
    if (!p_.waitForStarted(10000)) return;
    QByteArray out;
    while (!out.contains('\n') && p_.waitForReadyRead(30000)) out += p_.readAllStandardOutput();
    const QByteArray number = out.trimmed();
    if (!number.isEmpty()) display_ = QStringLiteral(":") + QString::fromLatin1(number);
  }
  ~XServer() { stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty when the server did not start.
  const QString& display() const { return display_; }
  // Ends the server as a session's end does.
  void stop() {
    if (p_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(p_.processId()), SIGTERM);
    if (!p_.waitForFinished(10000)) {
      p_.kill();
      p_.waitForFinished(5000);
    }
  }

 private:
  QProcess p_;
  QString display_;
};
