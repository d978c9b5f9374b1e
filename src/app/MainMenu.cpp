/*
 * Builds the main window's menu bar from a set of callbacks and carries out the small menu actions
 * of MenuActions. Each item forwards to its Actions callback, which may be empty. The recording
 * item's key comes from the stored shortcut text when the bar is built, so a changed shortcut
 * shows only after setupMainMenu builds a new bar. MenuActions shares the last-toggle time with
 * its owner by reference and takes times from the Clock. It turns each request into Hooks calls,
 * followed by persist, status refresh and state push where those hooks are set.
 */
#include "app/MainMenu.h"

#include "app/HotKeys.h"
#include "core/DayNames.h"
#include "core/Files.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace {
// Captures fn by value and checks it on each trigger, so an empty callback makes an item that does
// nothing; the action is the connection's context, so the connection ends with the action.
QAction* item(QMenu* menu, const QString& title, const std::function<void()>& fn, const QKeySequence& key = {}) {
  QAction* action = menu->addAction(title);
  if (!key.isEmpty()) action->setShortcut(key);
  QObject::connect(action, &QAction::triggered, action, [fn] {
    if (fn) fn();
  });
  return action;
}
}  // namespace

std::unique_ptr<QMenuBar> MainMenu::build(const Actions& a) {
  auto bar = std::make_unique<QMenuBar>();
  // The callback made by edit(e) captures a by reference, so the Actions passed in must outlive
  // the bar's Edit items; each one forwards its own fixed Edit value.
  auto edit = [&a](Edit e) { return [&a, e] { if (a.edit) a.edit(e); }; };

  QMenu* app = bar->addMenu(QStringLiteral("Quillon"));
  item(app, QStringLiteral("About Quillon"), a.showAboutView);
  app->addSeparator();
  item(app, QStringLiteral("Settings…"), a.toggleSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
  item(app, QStringLiteral("Permissions…"), a.showPermissionsWizard);
  item(app, QStringLiteral("Check Connections…"), a.showConnections);
  app->addSeparator();
  item(app, QStringLiteral("Hide Quillon"), a.hide, QKeySequence(Qt::CTRL | Qt::Key_H));
  item(app, QStringLiteral("Quit Quillon"), a.quit, QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* file = bar->addMenu(QStringLiteral("File"));
  item(file, QStringLiteral("Day Timeline"), a.openTimeline, QKeySequence(Qt::CTRL | Qt::Key_T));
  item(file, QStringLiteral("Close Window"), a.closeWindowKeepAlive, QKeySequence(Qt::CTRL | Qt::Key_W));

  QMenu* editMenu = bar->addMenu(QStringLiteral("Edit"));
  item(editMenu, QStringLiteral("Undo"), edit(Edit::undo), QKeySequence(Qt::CTRL | Qt::Key_Z));
  item(editMenu, QStringLiteral("Redo"), edit(Edit::redo), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  editMenu->addSeparator();
  item(editMenu, QStringLiteral("Cut"), edit(Edit::cut), QKeySequence(Qt::CTRL | Qt::Key_X));
  item(editMenu, QStringLiteral("Copy"), edit(Edit::copy), QKeySequence(Qt::CTRL | Qt::Key_C));
  item(editMenu, QStringLiteral("Paste"), edit(Edit::paste), QKeySequence(Qt::CTRL | Qt::Key_V));
  item(editMenu, QStringLiteral("Select All"), edit(Edit::selectAll), QKeySequence(Qt::CTRL | Qt::Key_A));

  QMenu* recording = bar->addMenu(QStringLiteral("Recording"));
  // Without a recCombo callback the default "cmd+shift+r" is used; either way the key is fixed
  // once the bar is built.
  const QString combo = a.recCombo ? a.recCombo() : Shortcut::recDefault;
  item(recording, QStringLiteral("Start / Stop Recording"), a.menuToggleRec,
       Shortcut::keySequence(Shortcut::menuCombo(combo)));
  recording->addSeparator();
  item(recording, QStringLiteral("Recordings Folder"), a.openFolder);
  item(recording, QStringLiteral("Live Call Prompter…"), a.openLivePrompter);

  QMenu* window = bar->addMenu(QStringLiteral("Window"));
  item(window, QStringLiteral("Minimize"), a.minimize, QKeySequence(Qt::CTRL | Qt::Key_M));
  item(window, QStringLiteral("Zoom"), a.zoom);
  window->addSeparator();
  item(window, QStringLiteral("Bring All to Front"), a.bringAllToFront);

  QMenu* help = bar->addMenu(QStringLiteral("Help"));
  item(help, QStringLiteral("Quillon Help"), a.showHelpView, QKeySequence(Qt::CTRL | Qt::Key_Question));
  item(help, QStringLiteral("About Quillon"), a.showAboutView);
  return bar;
}

void MainMenu::setupMainMenu(QMainWindow& window, const Actions& actions) {
  window.setMenuBar(build(actions).release());  // the window deletes the old bar
}

MenuActions::MenuActions(const Clock& clock, double& lastToggle, Hooks hooks)
    : clock_(clock), lastToggle_(lastToggle), hooks_(std::move(hooks)) {}

void MenuActions::menuToggleRec() {
  const double now = clock_.now();
  // Example: with the last accepted toggle at 10.0, a press at 10.2 is dropped (0.2 < 0.35) and
  // leaves lastToggle_ at 10.0, so a press at 10.4 is accepted.
  if (now - lastToggle_ < toggleDebounceSeconds) return;
  lastToggle_ = now;
  // recording, stopRecorder and startManual are called without a check, so they must be set; the
  // hooks checked below are optional.
  if (hooks_.recording()) {
    hooks_.stopRecorder();
    if (hooks_.clearAutoSession) hooks_.clearAutoSession();
  } else {
    hooks_.startManual();
  }
  if (hooks_.refreshStatus) hooks_.refreshStatus();
  if (hooks_.pushState) hooks_.pushState();
}

void MenuActions::toggleCapturesPaused() {
  // The new value is stored and persisted before the recorder stops; unpausing starts nothing.
  const bool paused = !hooks_.capturesPaused();
  hooks_.setCapturesPaused(paused);
  if (hooks_.persist) hooks_.persist();
  if (paused) {
    hooks_.stopRecorder();
    if (hooks_.clearAutoSession) hooks_.clearAutoSession();
  }
  if (hooks_.refreshStatus) hooks_.refreshStatus();
  if (hooks_.pushState) hooks_.pushState();
}

void MenuActions::openFolder() {
  // outputDir is read only when a file-manager hook is set.
  if (hooks_.openInFileManager) hooks_.openInFileManager(hooks_.outputDir());
}

void MenuActions::menuWhatDidISay() {
  if (hooks_.whatDidISay) hooks_.whatDidISay();
}

void MenuActions::menuWhatDidIMiss() {
  if (hooks_.whatDidIMiss) hooks_.whatDidIMiss();
}

void MenuActions::menuToggleAlwaysOn() {
  const bool on = !hooks_.alwaysOn();
  hooks_.setAlwaysOn(on);
  // Switching off stops nothing: the tick's manual-mode control takes over.
  if (on) {
    if (hooks_.applyAlwaysOnBundle) hooks_.applyAlwaysOnBundle();
    if (hooks_.startAlwaysOn) hooks_.startAlwaysOn();
  }
  if (hooks_.persist) hooks_.persist();
  if (hooks_.refreshStatus) hooks_.refreshStatus();
  if (hooks_.pushMenuState) hooks_.pushMenuState();
}

void MenuActions::menuOffRecord() {
  // Going off and back on record both pass the current clock time as the moment of change.
  if (hooks_.goOffRecord) hooks_.goOffRecord(clock_.now());
}

void MenuActions::menuOnRecord() {
  if (hooks_.backOnRecord) hooks_.backOnRecord(clock_.now());
}

void MenuActions::menuForget(int tag) {
  const double now = clock_.now();
  // Example: tag 5 at now = 1000 forgets 700 to 1000; a tag of 0 or below counts as one minute,
  // giving 940 to 1000.
  if (hooks_.forget) hooks_.forget(now - 60.0 * std::max(tag, 1), now);
}

void MenuActions::openDayFile(const QString& path, const QString& placeholder) {
  // Failures here are ignored: the file is opened in any case.
  if (!QFileInfo::exists(path)) {
    // The folder is made first so the placeholder write has somewhere to go; an existing file,
    // even an empty one, is left as it is.
    Files::ensurePrivateDir(QFileInfo(path).absolutePath());
    Files::writeAtomically(path, placeholder.toUtf8());
  }
  if (hooks_.openFile) hooks_.openFile(path);
}

void MenuActions::openDayTranscript() {
  // The path is the output folder's Transcripts folder, then today's name as DayNames::day gives
  // it, then ".md".
  openDayFile(hooks_.outputDir() + QStringLiteral("/Transcripts/") + DayNames::day(clock_.now()) + QStringLiteral(".md"),
              QString::fromUtf8(transcriptPlaceholder));
}

void MenuActions::openRemember() {
  // extractNow runs before the file check, so a list it has written by the time it returns is
  // opened in place of the placeholder.
  if (hooks_.extractNow) hooks_.extractNow();
  openDayFile(hooks_.outputDir() + QStringLiteral("/Remember/") + DayNames::day(clock_.now()) + QStringLiteral(".md"),
              QString::fromUtf8(rememberPlaceholder));
}

void MenuActions::menuCheckUpdates() {
  if (hooks_.checkUpdatesNow) hooks_.checkUpdatesNow();
}

void MenuActions::flip(const char* which) {
  // The switch name reaches the hook as Latin-1 text; each updToggle method below passes one fixed
  // name.
  if (hooks_.flipUpdaterSwitch) hooks_.flipUpdaterSwitch(QString::fromLatin1(which));
}
void MenuActions::updToggleMaster() { flip("fullyAutomatic"); }
void MenuActions::updToggleCheck() { flip("autoCheck"); }
void MenuActions::updToggleDownload() { flip("autoDownload"); }
void MenuActions::updToggleInstall() { flip("autoInstall"); }
void MenuActions::updToggleSilent() { flip("silentWhenActive"); }
