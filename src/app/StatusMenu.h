#pragma once
#include "app/StatusMenuState.h"

#include <QString>
#include <functional>

class QMenu;

// The tray item's status menu, built afresh from a `StatusMenuState` each
// time it opens: the hero with the running time and what is captured, the
// Always On, Today and Record sections, the presence choice and the strip
// (open, updates, settings, quit, version). Plain menu items stand in for the
// drawn rows; the record and the actions are the same. Main thread.
namespace StatusMenu {
// What the rows do. A row whose action is missing belongs to a part of the
// application that is not built yet: it shows greyed and does nothing.
struct Actions {
  std::function<void()> openPermissionWizardFromMark;
  std::function<void()> menuToggleAlwaysOn;
  std::function<void()> menuKeepNow;
  std::function<void()> menuStopKeep;
  std::function<void()> menuOffRecord;
  std::function<void()> menuOnRecord;
  std::function<void(int minutes)> menuForget;
  std::function<void()> toggleCapturesPaused;
  std::function<void()> menuWhatDidISay;
  std::function<void()> menuWhatDidIMiss;
  std::function<void()> openRemember;
  std::function<void()> openTimeline;
  std::function<void()> openDayTranscript;
  std::function<void()> menuReviewYesterday;
  std::function<void()> menuToggleRec;
  std::function<void()> openLivePrompter;
  std::function<void()> menuImportCallRecording;
  std::function<void()> menuPlaud;
  std::function<void(int presence)> pickPresence;
  std::function<void()> showWindowFromMenu;
  std::function<void()> menuCheckUpdates;
  std::function<void()> openSettings;
  std::function<void()> quit;
};

// The hero's first line: what the application is doing now.
QString headline(const StatusMenuState& state);
// Replaces the menu's items with the rows for `state`.
void fill(QMenu& menu, const StatusMenuState& state, const Actions& actions);
}  // namespace StatusMenu
