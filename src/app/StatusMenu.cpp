/*
 * Builds the tray's status menu from a StatusMenuState and an Actions table. The row helper makes
 * each item, greyed when its action is missing. The with helper binds an argument to the actions
 * that take one. headline picks the opening text by priority, and fill lays out the sections top
 * to bottom after clearing what was there.
 */
#include "app/StatusMenu.h"

#include "app/AppPresence.h"
#include "app/HotKeys.h"

#include <QAction>
#include <QMenu>

namespace StatusMenu {
namespace {
// A row: its title, and a detail shown where a menu shows a shortcut.
QAction* row(QMenu& menu, const QString& title, const QString& detail, const std::function<void()>& act) {
  // A tab places the detail in the column that menus use for shortcut text.
  QAction* action = menu.addAction(detail.isEmpty() ? title : title + QLatin1Char('\t') + detail);
  action->setEnabled(static_cast<bool>(act));
  // The action is the connection's context, so the connection ends when the menu clears the
  // action.
  if (act) QObject::connect(action, &QAction::triggered, action, act);
  return action;
}

// Text that only informs.
void inert(QMenu& menu, const QString& text) { menu.addAction(text)->setEnabled(false); }

template <typename Arg>
std::function<void()> with(const std::function<void(Arg)>& act, Arg value) {
  // An empty action stays empty, so rows built from it are greyed like any other missing action.
  if (!act) return {};
  return [act, value] { act(value); };
}
}  // namespace

// Paused wins over off the record, which wins over recording and then Always On. A recording that
// is paused therefore reads "Capture paused".
QString headline(const StatusMenuState& s) {
  if (s.paused) return QStringLiteral("Capture paused");
  if (s.offRecordSince) return QStringLiteral("Off the record");
  if (s.recording) return QStringLiteral("Listening ") + s.elapsed;
  if (s.alwaysOn) return QStringLiteral("Always On, waiting");
  return QStringLiteral("Not listening");
}

void fill(QMenu& menu, const StatusMenuState& s, const Actions& a) {
  menu.clear();
  menu.setToolTipsVisible(true);
  // The dot marks the headline only while recording is actually writing, meaning it is neither
  // paused nor off the record.
  const bool live = s.recording && !s.paused && !s.offRecordSince;
  inert(menu, (live ? QStringLiteral("● ") : QString()) + headline(s));
  inert(menu, s.subline);
  if (s.lostPermissions)
    row(menu, QStringLiteral("Turn on ") + *s.lostPermissions + QStringLiteral("…"), {}, a.openPermissionWizardFromMark);

  menu.addSection(QStringLiteral("Always On"));
  QAction* alwaysOn = row(menu, QStringLiteral("Always On"), {}, a.menuToggleAlwaysOn);
  alwaysOn->setCheckable(true);
  alwaysOn->setChecked(s.alwaysOn);
  // One row swaps between keep and stop keep. Likewise, one row below swaps between off the record
  // and back on the record.
  if (s.keepingSince)
    row(menu, QStringLiteral("Stop keeping"), QStringLiteral("kept since ") + *s.keepingSince, a.menuStopKeep);
  else
    row(menu, QStringLiteral("Keep this conversation"), QStringLiteral("“Hey Quill”"), a.menuKeepNow);
  if (s.offRecordSince)
    row(menu, QStringLiteral("Back on the record"), QStringLiteral("off since ") + *s.offRecordSince, a.menuOnRecord);
  else
    row(menu, QStringLiteral("Off the record"), {}, a.menuOffRecord);
  QMenu* forget = menu.addMenu(QStringLiteral("Forget the last"));
  // Without a forget action, the whole submenu is greyed and each of its rows is also disabled.
  forget->setEnabled(static_cast<bool>(a.menuForget));
  // Each row binds its own minute count: 5, 15 or 60.
  for (const auto& [title, minutes] : {std::pair{"5 min", 5}, std::pair{"15 min", 15}, std::pair{"1 hour", 60}})
    row(*forget, QString::fromUtf8(title), {}, with(a.menuForget, minutes));
  row(menu, s.paused ? QStringLiteral("Resume capture") : QStringLiteral("Pause capture (Vadiz Mode)"), {},
      a.toggleCapturesPaused);

  menu.addSection(QStringLiteral("Today"));
  row(menu, QStringLiteral("What did I just say?"), Shortcut::comboSymbols(Shortcut::saidCombo), a.menuWhatDidISay);
  row(menu, QStringLiteral("What did I miss?"), {}, a.menuWhatDidIMiss);
  row(menu, QStringLiteral("Remember list"), {}, a.openRemember);
  row(menu, QStringLiteral("Day timeline"), Shortcut::comboSymbols(QStringLiteral("ctrl+t")), a.openTimeline);
  row(menu, QStringLiteral("Today's transcript"), {}, a.openDayTranscript);
  row(menu, QStringLiteral("Review yesterday…"), {}, a.menuReviewYesterday);

  menu.addSection(QStringLiteral("Record"));
  row(menu, s.recording ? QStringLiteral("Stop recording") : QStringLiteral("Start recording"), {}, a.menuToggleRec);
  row(menu, s.prompterRunning ? QStringLiteral("Live Call Prompter") : QStringLiteral("Live Call Prompter…"),
      s.prompterRunning ? QStringLiteral("running") : QString(), a.openLivePrompter);
  row(menu, QStringLiteral("Import a call recording…"), {}, a.menuImportCallRecording);
  row(menu, s.plaudConnected ? QStringLiteral("Import from Plaud") : QStringLiteral("Connect Plaud…"), s.plaudDetail,
      a.menuPlaud);
  QMenu* showIn = menu.addMenu(QStringLiteral("Show in"));
  for (const PresenceChoice choice : {PresenceChoice::menuBar, PresenceChoice::dockOnly}) {
    // The action receives Presence::raw of the choice as an int.
    QAction* pick = row(*showIn, Presence::title(choice), {}, with(a.pickPresence, static_cast<int>(Presence::raw(choice))));
    pick->setCheckable(true);
    // Only a presence of exactly 1 checks "dockOnly". Any other value, including values outside
    // the two choices, checks "menuBar".
    pick->setChecked((s.presence == 1) == (choice == PresenceChoice::dockOnly));
  }

  menu.addSeparator();
  // The title is "Window" while a window is open and "Open" otherwise, with the same action either
  // way.
  row(menu, s.windowOpen ? QStringLiteral("Window") : QStringLiteral("Open"), {}, a.showWindowFromMenu)
      ->setToolTip(QStringLiteral("Open the Quillon window"));
  row(menu, QStringLiteral("Updates"), {}, a.menuCheckUpdates)->setToolTip(QStringLiteral("Check for updates now"));
  row(menu, QStringLiteral("Settings"), {}, a.openSettings);
  row(menu, QStringLiteral("Quit"), {}, a.quit)
      ->setToolTip(QStringLiteral("Quit Quillon (") + Shortcut::comboSymbols(QStringLiteral("ctrl+q")) +
                   QLatin1Char(')'));
  inert(menu, s.version);
  // The news line appears only when statusMenuState found one.
  if (s.news) inert(menu, *s.news);
}
}  // namespace StatusMenu
