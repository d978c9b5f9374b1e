#include "app/AppDelegate.h"

void AppDelegate::setLaunchAtLogin(bool on) {
  s_.permissions->setLaunchAtLogin(on);
  // Only what the system reports counts: a request it did not take leaves it off.
  settings.launchAtLogin = s_.permissions->loginItemEnabled();
}

void AppDelegate::applyAlwaysOnBundle() {
  setLaunchAtLogin(true);
  settings.autoStartOnLaunch = true;
  settings.transcribeEnabled = true;
  s_.capture->setTranscribeEnabled(true);
  persist();
  if (settings.retentionHours != 48 && settings.retentionHours != 0) {
    d_.set(QStringLiteral("retention113"), true);  // the owner's own retention stays
    return;
  }
  // A day-long record keeps a week; the recordings made so far move to Saved
  // first, so the longer record does not delete them.
  std::weak_ptr<bool> alive = alive_;
  s_.keep->grandfatherRecordings([this, alive](bool ok) {
    if (!ok || !alive.lock() || !settings.alwaysOn) return;
    d_.set(QStringLiteral("retention113"), true);
    settings.retentionHours = 168;
    persist();
    pushState(false, true);
  });
}
