#include "app/AppDelegate.h"
#include "core/Log.h"

void AppDelegate::setLaunchAtLogin(bool on) {
  LoginItem::Change change;
  if (env_.loginItem) change = on ? env_.loginItem->registerItem() : env_.loginItem->unregisterItem();
  if (change.outcome == LoginItem::Outcome::failed) NSLog(QStringLiteral("login item: ") + change.error);
  // Only what the desktop reports counts: a request it did not take leaves it off.
  settings.launchAtLogin = loginItemIsOn();
  if (change.outcome == LoginItem::Outcome::refused) return;  // the item said why, once
  if (on && !settings.launchAtLogin)
    NSLog("login item: asked for on, macOS says not enabled (likely awaiting approval in System Settings > General > "
          "Login Items)");
}

// A copy that is not installed answers no status, which reads as off.
bool AppDelegate::loginItemIsOn() const {
  return env_.loginItem && env_.loginItem->status() == LoginItem::Status::enabled;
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
    if (!ok || !alive.lock() || !settings.alwaysOn) return;  // a later switch-on tries again
    d_.set(QStringLiteral("retention113"), true);
    settings.retentionHours = 168;
    persist();
    pushState(false, true);
  });
}
