#pragma once
#include "app/services/Others.h"

#include <QStringList>
#include <functional>
#include <vector>

// Privacy grants on this desktop. The sound server hands any local client
// the default output's monitor, so system audio needs no grant here (the
// recorder relies on that) and the answer is granted. The panes open the
// desktop's sound or privacy settings where such a program is installed.
// The wizards are not built yet and keep their defaults.
class LinuxPermissions final : public Permissions {
 public:
  // find: the installed path of a program (empty when missing);
  // launch: starts it by argument array, detached (the owner closes it).
  using Find = std::function<QString(const QString& program)>;
  using Launch = std::function<bool(const QString& path, const QStringList& args)>;
  explicit LinuxPermissions(Find find = {}, Launch launch = {});

  bool screenRecordingGranted() const override { return true; }
  bool openPane(PrivacyPane pane) override;
  // The settings programs that show a pane, most fitting first.
  static std::vector<QStringList> candidates(PrivacyPane pane);

 private:
  Find find_;
  Launch launch_;
  bool unavailableLogged_ = false;
};
