#pragma once
#include "core/Clock.h"
#include "platform/web/WebConsole.h"

#include <QString>
#include <functional>
#include <memory>

class QMainWindow;
class QMenuBar;

// The main window's menu bar (App, File, Edit, Recording, Window, Help).
// On this desktop Command is the Control key for the standard items; the
// recording item shows the global shortcut itself (see Shortcut::keySequence).
class MainMenu {
 public:
  using Edit = WebConsole::Edit;
  struct Actions {
    std::function<void()> showAboutView;
    std::function<void()> toggleSettings;
    std::function<void()> showPermissionsWizard;
    std::function<void()> showConnections;
    std::function<void()> hide;
    std::function<void()> quit;
    std::function<void()> openTimeline;
    std::function<void()> closeWindowKeepAlive;
    std::function<void()> menuToggleRec;
    std::function<void()> openFolder;
    std::function<void()> openLivePrompter;
    std::function<void()> minimize;
    std::function<void()> zoom;
    std::function<void()> bringAllToFront;
    std::function<void()> showHelpView;
    std::function<void(Edit)> edit;
    std::function<QString()> recCombo;
  };
  static std::unique_ptr<QMenuBar> build(const Actions& actions);
  // Builds a new menu bar and installs it on the window, replacing the old one.
  static void setupMainMenu(QMainWindow& window, const Actions& actions);
};

// The small actions the menus, the tray menu, the console and the hot key
// send. Main thread only.
class MenuActions {
 public:
  struct Hooks {
    std::function<bool()> recording;
    std::function<void()> stopRecorder;
    std::function<void()> startManual;
    std::function<void()> clearAutoSession;
    std::function<bool()> capturesPaused;
    std::function<void(bool)> setCapturesPaused;
    std::function<void()> persist;
    std::function<void()> refreshStatus;
    std::function<void()> pushState;  // includeIcons false, freshReads true
    std::function<QString()> outputDir;
    std::function<void(const QString& folder)> openInFileManager;
    std::function<void()> whatDidISay;
    std::function<void()> whatDidIMiss;
    std::function<bool()> alwaysOn;
    std::function<void(bool)> setAlwaysOn;
    // Launch at login, start on launch and transcription, for Always On.
    std::function<void()> applyAlwaysOnBundle;
    std::function<void()> startAlwaysOn;  // the recorder with Always On's 15-minute segments
    std::function<void()> pushMenuState;
    std::function<void(double at)> goOffRecord;
    std::function<void(double at)> backOnRecord;
    std::function<void(double from, double to)> forget;
    std::function<void()> extractNow;  // the Remember pass, now
    std::function<void(const QString& path)> openFile;  // in the desktop's default application
    std::function<void()> checkUpdatesNow;  // interactive
    // Flips one of the updater's switches: "fullyAutomatic", "autoCheck",
    // "autoDownload", "autoInstall", "silentWhenActive".
    std::function<void(const QString& which)> flipUpdaterSwitch;
  };
  static constexpr double toggleDebounceSeconds = 0.35;

  // lastToggle: when the last toggle was accepted (the delegate's field).
  MenuActions(const Clock& clock, double& lastToggle, Hooks hooks);
  void menuToggleRec();
  void toggleCapturesPaused();
  void openFolder();
  void menuWhatDidISay();
  void menuWhatDidIMiss();
  void menuToggleAlwaysOn();
  void menuOffRecord();
  void menuOnRecord();
  void menuForget(int tag);  // the tag is the minutes; 0 counts as 1
  // Opens the day file, writing the placeholder first when it is missing.
  void openDayFile(const QString& path, const QString& placeholder);
  void openDayTranscript();
  static constexpr const char* transcriptPlaceholder = "# Transcript\n\nNothing transcribed yet today.\n";
  // Runs the Remember pass now and opens today's list.
  void openRemember();
  static constexpr const char* rememberPlaceholder =
      "# Remember\n\nNothing yet today. Quillon adds to this list every few minutes while it listens.\n";
  void menuCheckUpdates();
  void updToggleMaster();
  void updToggleCheck();
  void updToggleDownload();
  void updToggleInstall();
  void updToggleSilent();

 private:
  void flip(const char* which);
  const Clock& clock_;
  double& lastToggle_;
  Hooks hooks_;
};
