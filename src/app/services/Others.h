#pragma once
#include "app/services/ServiceTrace.h"

#include <QString>
#include <functional>
#include <optional>

// The remaining neighbours of the shell, each with a do-nothing default.

// Time zones of segment names.
class Segments : public TracedService {
 public:
  virtual void watchSegmentZones() {}
};

// Notices of the attention watch and its Quiet setting.
class Attention : public TracedService {
 public:
  virtual void notice(const QString& title, const QString& text, bool asked) {
    (void)title, (void)text, (void)asked;
    note("attention.notice");
  }
  virtual void setAllowsUnasked(bool allows) { allows_ = allows; }
  virtual bool allowsUnasked() const { return allows_; }

 private:
  bool allows_ = false;
};

// Hand-off with the owner's other devices.
class Handoff : public TracedService {
 public:
  virtual QString deviceID() const { return {}; }
  virtual QString deviceName() const { return QStringLiteral("Mac"); }
  virtual void beat() {}
  virtual void goodbye(const QString& why) { (void)why; note("handoff.goodbye"); }
  virtual void setRoot(const QString& root) { (void)root; }
  virtual void setToken(std::function<std::optional<QString>()> token) { (void)token; }
  // The Plaud sync timer, while Plaud is connected.
  virtual void startPlaudSync() { note("plaud.startSync"); }
};

// Account, cloud sync, feedback and the device status report.
class Account : public TracedService {
 public:
  virtual void openGate() { note("account.openGate"); }
  virtual void setBrowserReturnWired() {}
  virtual void setFeedbackKeys() { note("account.setFeedbackKeys"); }
  virtual void setDevice(const QString& id, const QString& name) { (void)id, (void)name; }
  virtual void startDeviceStatus(double every) { (void)every; note("account.startDeviceStatus"); }
  virtual void observeAccountChanges(std::function<void()> changed) { (void)changed; note("account.observe"); }
  virtual void refreshRewards() { note("account.refreshRewards"); }
  virtual std::optional<QString> token() const { return std::nullopt; }
  virtual bool signedIn() const { return false; }
  virtual QString email() const { return {}; }
  virtual void setCloudRoot(const QString& root) { (void)root; }
  virtual void setCloudCallbacks(std::function<bool()> enabled, std::function<void(const QString&)> onStatus) {
    (void)enabled, (void)onStatus;
  }
  virtual void cloudSyncTick() { note("cloud.tick"); }
  // Forgets everything stored online for the token; `done` gets one sentence
  // for the owner, on the main thread.
  virtual void forgetAll(const std::optional<QString>& token, std::function<void(const QString&)> done) {
    (void)token;
    note("cloud.forgetAll");
    done(QStringLiteral("Not signed in to Marrowby, so nothing was stored online."));
  }
};

// The self-updater and its dialogs.
class Updater : public TracedService {
 public:
  // Sets the app key and the hooks; `liveWork` answers the must-not-install-now hook.
  virtual void configure(std::function<bool()> liveWork) { (void)liveWork; note("updater.configure"); }
  virtual void installUpdaterDialogs() { note("menukit.installUpdaterDialogs"); }
  virtual void start() { note("updater.start"); }
  virtual void installPendingOnQuitIfAny() { note("updater.installPendingOnQuit"); }
  virtual void showToast(const QString& appName, const QString& version) {
    (void)appName, (void)version;
    note("updater.showToast");
  }
  virtual void checkNow(bool interactive) { (void)interactive; note("updater.checkNow"); }
  // Flips one policy switch: "fullyAutomatic", "autoCheck", "autoDownload",
  // "autoInstall" or "silentWhenActive".
  virtual void flipSwitch(const QString& which) { (void)which; note("updater.flipSwitch"); }
};

// Permission wizards, the reconnect wizard and the login item.
class Permissions : public TracedService {
 public:
  virtual bool screenRecordingGranted() const { return false; }
  // The system prompt for Screen Recording access (once per process, by the caller).
  virtual void requestScreenRecordingPrompt() { note("permissions.requestScreenRecording"); }
  virtual void configureWizards() { note("permissions.configureWizards"); }
  virtual void checkQuietly() { note("permissions.checkQuietly"); }
  virtual void startStaleRecheck() { note("permissions.startStaleRecheck"); }
  virtual void reconnectTouchOrWaitForOpen() { note("permissions.reconnectTouchOrWait"); }
  // True when the reconnect wizard showed because the app moved.
  virtual bool reconnectPresentIfMoved() { note("permissions.reconnectPresentIfMoved"); return false; }
  virtual void presentIfNeeded() { note("permissions.presentIfNeeded"); }
};
