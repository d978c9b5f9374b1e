/*
 * Turns each shell action into calls on the Permissions service, in a fixed order, and drives the
 * tray's mark from the set of lost permissions.
 */
#include "app/PermissionOpeners.h"

#include "platform/ui/StatusTray.h"

void PermissionOpeners::openScreenRecordingSettings() {
  p_.requestScreenRecording();
  p_.openPane(PrivacyPane::screenRecording);
}

void PermissionOpeners::openPrivacy() {
  // openPane reports whether the pane opened. The first success stops the chain, and the security
  // pane is tried last.
  if (p_.openPane(PrivacyPane::audioCapture)) return;
  if (p_.openPane(PrivacyPane::microphone)) return;
  p_.openPane(PrivacyPane::security);
}

void PermissionOpeners::showPermissionsWizard() {
  p_.configureWizard(false);
  p_.presentWizard(true);
}

void PermissionOpeners::showConnections() {
  p_.configureWizard(false);
  p_.configureReconnect();
  p_.presentReconnect(true);
}

// The launch configured the wizard already.
void PermissionOpeners::openPermissionWizardFromMark() { p_.presentWizard(true); }

void PermissionOpeners::showPermissionLossMark(const std::set<QString>& ids) { tray_.setMark(!ids.empty()); }
