#include "support/TestEnv.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

// The real executable beside a private sound server: with start on launch
// and system audio on, as Always On leaves them, the launch records.

namespace {
QStringList segments(const QString& folder) {
  QStringList found;
  for (QDirIterator it(folder, {QStringLiteral("*.aac")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
    found << it.next();
  return found;
}
}  // namespace

TEST(StartOnLaunch, WritesASegmentWithSystemAudioOn) {
  const QString home = TestEnv::freshDir(QStringLiteral("home"));
  TestEnv::writeFile(home + QStringLiteral("/.config/quillon/io.quillon.Quillon.json"),
                     R"({"autoStartOnLaunch": true, "systemAudioEnabled": true, "didFirstLaunch": true})");
  const QString recordings = home + QStringLiteral("/Recordings/Marrowby");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  QProcess quillon;
  quillon.setProcessEnvironment(env);
  quillon.start(QStringLiteral(QUILLON_BINARY_DIR "/bin/quillon"), {});
  ASSERT_TRUE(quillon.waitForStarted(5000));
  // Launched: the running marker is written; the recording starts 1.4 s later.
  ASSERT_TRUE(TestEnv::waitFor([&] { return QFile::exists(recordings + QStringLiteral("/Transcripts/.running")); }, 30000));
  // About 2 s on a quiet machine (the start waits 1.4 s); a loaded one gets more time.
  QElapsedTimer sinceLaunch;
  sinceLaunch.start();
  EXPECT_TRUE(TestEnv::waitFor([&] { return !segments(recordings).isEmpty(); }, 20000))
      << quillon.readAllStandardError().toStdString();
  std::printf("first segment %lld ms after the launch\n", static_cast<long long>(sinceLaunch.elapsed()));
  quillon.terminate();
  EXPECT_TRUE(quillon.waitForFinished(15000));
}
