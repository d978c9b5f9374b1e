/*
 * Opens this desktop's sound or privacy settings for a privacy pane. It tries a list of settings
 * programs in order and launches the first one found installed. The finder and the launcher can be
 * supplied. When left empty, programs are looked up with ChildProcess::resolve along kChildPath
 * and started detached through QProcess.
 */
#include "app/LinuxPermissions.h"

#include "core/Bundle.h"
#include "core/ChildProcess.h"
#include "core/Log.h"

#include <QProcess>

LinuxPermissions::LinuxPermissions(Find find, Launch launch) : find_(std::move(find)), launch_(std::move(launch)) {
  if (!find_) find_ = [](const QString& program) { return ChildProcess::resolve(program, QString::fromLatin1(kChildPath)); };
  if (!launch_)
    launch_ = [](const QString& path, const QStringList& args) {
      QProcess process;
      process.setProgram(path);
      process.setArguments(args);
      return process.startDetached();
    };
}

std::vector<QStringList> LinuxPermissions::candidates(PrivacyPane pane) {
  const QString gnome = QStringLiteral("gnome-control-center");
  const QString kde = QStringLiteral("systemsettings");
  const QString pavucontrol = QStringLiteral("pavucontrol");
  switch (pane) {
    // System audio comes from the sound server's monitor: its settings are where it is switched.
    case PrivacyPane::screenRecording:
      // Each entry is an argument array, with the program name first and then its arguments; an
      // entry with only a name just starts that program.
      return {{gnome, QStringLiteral("sound")}, {kde, QStringLiteral("kcm_pulseaudio")}, {pavucontrol, QStringLiteral("--tab=2")}};
    // Which applications record.
    case PrivacyPane::audioCapture:
      return {{pavucontrol, QStringLiteral("--tab=2")}, {gnome, QStringLiteral("sound")}, {kde, QStringLiteral("kcm_pulseaudio")}};
    case PrivacyPane::microphone:
      return {{gnome, QStringLiteral("microphone")}, {pavucontrol, QStringLiteral("--tab=4")}, {kde, QStringLiteral("kcm_pulseaudio")}};
    case PrivacyPane::security: return {{gnome, QStringLiteral("privacy")}, {kde}, {gnome}};
  }
  return {};
}

bool LinuxPermissions::openPane(PrivacyPane pane) {
  for (const QStringList& argv : candidates(pane)) {
    const QString path = find_(argv.first());
    // The first installed program decides the answer: if launching it fails, false is answered
    // without trying the next candidate.
    if (!path.isEmpty()) return launch_(path, argv.mid(1));
  }
  // The missing-program message is logged once per instance, however often openPane fails.
  if (!unavailableLogged_) {
    unavailableLogged_ = true;
    NSLog("Quillon: the desktop's privacy settings are not available here (no settings program is installed)");
  }
  return false;
}
