#pragma once
// The stand-in meeting window (meeting-window), copied under the name
// "zoom" so its process binary maps to the meeting app (or under another
// name, for a window of some other application), started in one mode.
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

class MeetingWindowHost {
 public:
  // `display`: the X server to show on; empty: the one of this process.
  explicit MeetingWindowHost(const QString& mode, const QString& name = QStringLiteral("zoom"),
                             const QString& display = {}) {
    const QString dir = TestEnv::freshDir(QStringLiteral("zoom-app"));
    const QString exe = dir + QLatin1Char('/') + name;
    QFile::copy(QStringLiteral(QUILLON_MEETING_WINDOW), exe);
    QFile::setPermissions(exe, QFile::permissions(exe) | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
    p_.setProcessEnvironment(env);
    p_.setProgram(exe);
    p_.setArguments({mode});
    p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p_.start();
    ready_ = TestEnv::waitFor([this] { return p_.canReadLine() && p_.readLine().trimmed() == "ready"; }, 60000);
  }
  ~MeetingWindowHost() {
    p_.kill();
    p_.waitForFinished(5000);
  }
  bool ready() const { return ready_; }
  // One command on the stand-in's standard input; true once it has shown it.
  bool send(const QByteArray& command) {
    p_.write(command + "\n");
    const QByteArray shown = "shown " + command;
    return TestEnv::waitFor([&] { return p_.canReadLine() && p_.readLine().trimmed() == shown; }, 60000);
  }
  qint64 pid() const { return p_.processId(); }

 private:
  QProcess p_;
  bool ready_ = false;
};
