#pragma once
#include <functional>

class QCoreApplication;

// How the application ends its run loop. Qt's own quit first asks every
// window to close, and a window that only hides on close (the main window,
// in both presences) would cancel the quit; an application quit is never
// the window's to refuse. Main thread.
namespace Quit {
// Ends the run loop now; the quit path runs after it returns.
void now();
// Takes every quit request that reaches the application (a platform quit,
// the session manager's end) the same way, without asking the windows.
void install(QCoreApplication& app);

// The display connection is gone (the session ended): the toolkit ends the
// process right after saying so, without returning to the run loop. `end`
// runs once at that moment, then the process exits 0 as after an orderly
// quit.
void onDisplayLost(std::function<void()> end);
// The run loop returned: exits from here on are no longer a lost display.
void runLoopEnded();
}  // namespace Quit
