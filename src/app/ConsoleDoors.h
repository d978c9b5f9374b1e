#pragma once
#include "app/Options.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class AppDelegate;
class DesktopShell;

// The console's measurement options of the launch: each builds the real
// main window and console in a process that does nothing else, measures one
// property, prints what it found and answers the exit code. Main thread.
class ConsoleDoors {
 public:
  // exitNow ends the process, for the runs that end later.
  ConsoleDoors(AppDelegate& app, DesktopShell& shell, std::function<void(int)> exitNow)
      : app_(app), shell_(shell), exitNow_(std::move(exitNow)) {}
  // The rows of these doors, run by `doors`. With none the table only tells
  // which command lines a door takes (the single-instance check asks it
  // before any door exists); its handlers must not run.
  static void addRows(OptionTable& table, ConsoleDoors* doors);

  // A picture of the main window with the console (the page's diary view
  // when `page`); ends the process once the picture is written.
  int consoleShot(const CommandLine& line, const QString& path, bool page);

  // Records with the window hidden, then checks the saved length and the
  // console's elapsed clock once shown; the log goes to `resultFile` too.
  int recordHidden(double seconds, const QString& resultFile);
  int accountReads();
  int pushCoalesce();

  // Runs the main run loop for a while, so timers and queued work run.
  static void pump(double seconds);

 private:
  void setUp();
  void waitForState(bool page, double waited);
  void takeShot(const QString& path);
  void recordLog(const QString& line);
  void recordEnd(int code);
  void recordStopped(double seconds, const QString& dir, double started);
  // One check line; a failure is collected.
  void check(bool ok, const QString& label);

  AppDelegate& app_;
  DesktopShell& shell_;
  std::function<void(int)> exitNow_;
  QStringList failures_;
  QString shotPath_;
  QStringList recordLog_;
  QString recordFile_;
  std::unique_ptr<QTemporaryDir> recordDir_;
};
