#pragma once
#include "app/services/Others.h"

#include <QString>
#include <set>

class StatusTray;

// The shell's ways into the privacy grants: the desktop's settings panes,
// the permission and connection wizards, and the red mark on the tray item
// while a permission that was held is lost. Main thread.
class PermissionOpeners {
 public:
  PermissionOpeners(Permissions& permissions, StatusTray& tray) : p_(permissions), tray_(tray) {}
  // "grant" and "open-screen-recording": the once-per-launch request, then the pane.
  void openScreenRecordingSettings();
  // "open-privacy": the audio panes, the first that opens.
  void openPrivacy();
  void showPermissionsWizard();
  void showConnections();
  void openPermissionWizardFromMark();
  // The whole set of lost permissions: the mark shows while it is not empty.
  void showPermissionLossMark(const std::set<QString>& ids);

 private:
  Permissions& p_;
  StatusTray& tray_;
};
