#pragma once
// The real `quillon` executable run by a test: its own home folder, headless
// (offscreen) or on a private X server, inside the private session bus of
// the test's wrapper.
#include "support/TestEnv.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace QuillonProcess {
inline const QString kBinary = QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon");
// Logged by the launch once its tray item and window are set up (the hot
// keys come after them): from then on a click on the tray item is answered.
inline const QString kHotKeyRegistered = QStringLiteral("Marrowby: registerHotKey cmd+shift+r kc=15 mods=768 status=0 OK");

struct Home {
  QString root = TestEnv::freshDir(QStringLiteral("process"));
  QString home = root + QStringLiteral("/home");
  QString recordings() const { return home + QStringLiteral("/Recordings/Marrowby"); }
  QString marker() const { return recordings() + QStringLiteral("/Transcripts/.running"); }
  QString settingsFile() const { return home + QStringLiteral("/.config/quillon/io.quillon.Quillon.json"); }
  void settings(const QByteArray& json) const { TestEnv::writeFile(settingsFile(), json); }

  QString display;                // ":N" runs on that X server; empty runs offscreen
  bool withBus = true;
  QMap<QString, QString> extra;   // more variables; an empty value removes one

  QProcessEnvironment env() const {
    QProcessEnvironment e = TestEnv::homeEnvironment(home);
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"})
      e.remove(QString::fromLatin1(v));
    if (display.isEmpty()) {
      e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
      e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
      e.insert(QStringLiteral("DISPLAY"), display);
    }
    if (!withBus) e.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
      if (it.value().isEmpty()) e.remove(it.key());
      else e.insert(it.key(), it.value());
    }
    return e;
  }
};

struct Copy {
  QProcess p;
  // `ownGroup`: the copy leads a process group of its own, which its children
  // (the encoder) join, so a test can cut them all at once.
  explicit Copy(const Home& home, const QStringList& args = {}, const QString& binary = kBinary,
                bool ownGroup = false) {
    if (ownGroup) p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.setProcessEnvironment(home.env());
    p.setProgram(binary);
    p.setArguments(args);
    p.start();
    EXPECT_TRUE(p.waitForStarted(5000));
  }
  ~Copy() {
    if (p.state() != QProcess::NotRunning) {
      p.kill();
      p.waitForFinished(5000);
    }
  }
  pid_t pid() { return static_cast<pid_t>(p.processId()); }
  // Waits until the copy has written its own running marker.
  bool waitLaunched(const Home& home, int limitMs = 60000) {
    const QByteArray own = QByteArray::number(p.processId());
    return TestEnv::waitFor([&] { return TestEnv::readFile(home.marker()).startsWith(own + ' '); }, limitMs);
  }
  // Sends the signal; the exit code once it has ended, or -1 when it did not end in time.
  int stop(int signal, int limitMs = 15000) {
    ::kill(pid(), signal);
    return ended(limitMs);
  }
  int ended(int limitMs = 15000) {
    if (!p.waitForFinished(limitMs)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  QString err;  // standard error read so far
  QStringList stderrLines() {
    err += QString::fromUtf8(p.readAllStandardError());
    return err.split(QLatin1Char('\n'));
  }
  bool logged(const QString& line) { return stderrLines().contains(line); }
};

inline void setMtime(const QString& path, double t) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t * 1000)),
                            QFileDevice::FileModificationTime));
}

inline double now() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
}  // namespace QuillonProcess
