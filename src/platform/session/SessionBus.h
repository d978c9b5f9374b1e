#pragma once
#include <QMap>
#include <QString>
#include <functional>

// The desktop session's message bus as the application uses it: one running
// copy per session (a well-known bus name), the second copy's request to show
// the window, and the control broadcasts that outside processes send. Every
// message handed to a handler came from a sender of this user.
class SessionBus {
 public:
  enum class Claim { Owner, AnotherCopy, NoBus };
  using ShowWindowHandler = std::function<void(const QMap<QString, QString>& userInfo)>;
  // name is the broadcast's last part ("lockDrill", "capturePause",
  // "captureRestart"); object is its text, empty when it carries none.
  using ControlHandler = std::function<void(const QString& name, const QString& object)>;

  virtual ~SessionBus() = default;
  // Takes the application's bus name; AnotherCopy when a live copy owns it.
  virtual Claim claimSingleInstance() = 0;
  // Lets go of the bus name at quit, so a new copy can start at once.
  virtual void releaseSingleInstance() {}
  // Broadcasts "<bundle id>.showWindow" with {"activate": "1"} when activate.
  virtual bool postShowWindow(bool activate) = 0;
  virtual void onShowWindow(ShowWindowHandler handler) = 0;
  virtual void onControl(ControlHandler handler) = 0;
};

// Screen lock, system sleep and the system's shutdown as the login session
// reports them.
class SessionWatch {
 public:
  virtual ~SessionWatch() = default;
  virtual void onLockChanged(std::function<void(bool locked)> handler) = 0;
  virtual void onSleepChanged(std::function<void(bool sleeping)> handler) = 0;
  // The system is about to shut down or reboot.
  virtual void onShutdown(std::function<void()> handler) = 0;
  // Whether the screen is locked right now; unreadable reads as unlocked.
  virtual bool screenLocked() const = 0;
};
