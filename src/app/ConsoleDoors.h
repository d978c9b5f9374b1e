#pragma once
#include "app/Options.h"

#include <QString>
#include <QStringList>

class AppDelegate;
class DesktopShell;

// The console's measurement options of the launch: each builds the real
// main window and console in a process that does nothing else, measures one
// property, prints what it found and answers the exit code. Main thread.
class ConsoleDoors {
 public:
  ConsoleDoors(AppDelegate& app, DesktopShell& shell) : app_(app), shell_(shell) {}
  void addTo(OptionTable& table);

  int accountReads();
  int pushCoalesce();

  // Runs the main run loop for a while, so timers and queued work run.
  static void pump(double seconds);

 private:
  void setUp();
  // One check line; a failure is collected.
  void check(bool ok, const QString& label);

  AppDelegate& app_;
  DesktopShell& shell_;
  QStringList failures_;
};
