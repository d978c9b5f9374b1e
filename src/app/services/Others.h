#pragma once
#include "app/services/ServiceTrace.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <set>

class QWidget;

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
  // Set whenever the call flag changes; off also clears the per-call flag.
  virtual void setOnCall(bool onCall) { (void)onCall; }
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
  virtual bool plaudConnected() const { return false; }
  // The Plaud sync state file (a JSON object with "last_sync").
  virtual QString plaudStatePath() const { return {}; }
  // Someone is at this computer, and if not, why the hand-off thinks so.
  virtual bool present() const { return true; }
  virtual QString presentWhy() const { return {}; }
  virtual bool isOn() const { return false; }
  // The device status report's words for why this computer is or is not listening.
  virtual QString why(bool listening, bool alwaysOn, bool hasMic, bool paused, bool locked) const {
    (void)alwaysOn, (void)hasMic, (void)paused, (void)locked;
    return listening ? QStringLiteral("listening") : QStringLiteral("not listening");
  }
};

// Account, cloud sync, feedback and the device status report.
class Account : public TracedService {
 public:
  virtual void openGate() { note("account.openGate"); }
  virtual void setBrowserReturnWired() {}
  virtual void setFeedbackKeys() { note("account.setFeedbackKeys"); }
  virtual void setDevice(const QString& id, const QString& name) { (void)id, (void)name; }
  // Posts the provider's report every `every` seconds; a provider that
  // answers nothing posts nothing.
  virtual void startDeviceStatus(double every, std::function<std::optional<QJsonObject>()> report) {
    (void)every, (void)report;
    note("account.startDeviceStatus");
  }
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
  // The cloud sync's latest status line (empty: none).
  virtual QString cloudStatus() const { return {}; }
  // Signs in, a passkey first, anchored to the window when there is one;
  // done(e-mail, error) on the main thread.
  virtual void signIn(QWidget* anchor, std::function<void(std::optional<QString> email, std::optional<QString> error)> done) {
    (void)anchor, (void)done;
    note("account.signIn");
  }
  // Removes the stored credentials and says the account changed.
  virtual void signOut() { note("account.signOut"); }
};

// What the application answers the self-updater. The updater may call any
// of them on its own threads.
struct UpdaterHookSet {
  std::function<void(const QString& status)> onStatus;
  std::function<bool()> shouldDeferInstall;
  std::function<bool()> mustNotInstallNow;
  std::function<void(const QString& version)> onPendingUpdate;
  std::function<void(const QString& version)> onJustUpdated;
};

// The self-updater and its dialogs.
class Updater : public TracedService {
 public:
  // Sets the app key and the hooks.
  virtual void configure(UpdaterHookSet hooks) { (void)hooks; note("updater.configure"); }
  // An update is downloaded and waits to be installed.
  virtual bool hasPendingUpdate() const { return false; }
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

// A pane of the desktop's settings that a privacy grant lives in.
enum class PrivacyPane { screenRecording, audioCapture, microphone, security };

// Privacy grants: the Screen Recording request, the settings panes, the
// permission and reconnect wizards and the permissions marked lost.
class Permissions : public TracedService {
 public:
  virtual bool screenRecordingGranted() const { return false; }
  // The system prompt for Screen Recording access.
  virtual void requestScreenRecordingPrompt() { note("permissions.requestScreenRecording"); }
  // Asks for Screen Recording at most once per process: the manual start,
  // the live prompter and the settings openers share this one flag.
  void requestScreenRecording();
  bool screenRecordingRequested() const { return screenRecordingRequested_; }
  // Opens the pane; false when it could not be opened here.
  virtual bool openPane(PrivacyPane pane) {
    (void)pane;
    note("permissions.openPane");
    return false;
  }
  // The launch's configuration of both wizards (the permission record is written).
  virtual void configureWizards() { note("permissions.configureWizards"); }
  // The permission wizard's configuration without writing the record.
  virtual void configureWizard(bool writeState) { (void)writeState; note("permissions.configureWizard"); }
  virtual void presentWizard(bool activate) { (void)activate; note("permissions.presentWizard"); }
  virtual void configureReconnect() { note("permissions.configureReconnect"); }
  virtual void presentReconnect(bool fromPersonClick) { (void)fromPersonClick; note("permissions.presentReconnect"); }
  virtual void checkQuietly() { note("permissions.checkQuietly"); }
  virtual void startStaleRecheck() { note("permissions.startStaleRecheck"); }
  virtual void reconnectTouchOrWaitForOpen() { note("permissions.reconnectTouchOrWait"); }
  // True when the reconnect wizard showed because the app moved.
  virtual bool reconnectPresentIfMoved() { note("permissions.reconnectPresentIfMoved"); return false; }
  virtual void presentIfNeeded() { note("permissions.presentIfNeeded"); }
  // The permissions that were held and are now lost, and their titles in catalogue order.
  virtual std::set<QString> lostIDs() const { return {}; }
  virtual QStringList permissionTitles(const std::set<QString>& ids) const { (void)ids; return {}; }
  // Called with the whole set of lost permissions whenever it changes.
  virtual void setLossMarkHook(std::function<void(const std::set<QString>&)> hook) { (void)hook; }

 private:
  bool screenRecordingRequested_ = false;
};
