/*
 * Launch options that each build the real main window and console in an otherwise idle process,
 * measure one behaviour and report it through stdout, stderr and the exit code. addRows registers
 * handlers that capture the doors pointer. consoleShot and recordHidden return
 * OptionRow::endsLater and finish later through timer chains that end in exitNow_. accountReads
 * and pushCoalesce run synchronously, drive the event loop with pump and compare the ConsoleReads
 * counters before and after pushes. failures_ collects check labels and is cleared at the start of
 * each test; shotPath_, recordLog_, recordFile_ and recordDir_ carry state from a start method to
 * its later timer callbacks.
 */
#include "app/ConsoleDoors.h"

#include "app/ActivationPolicy.h"
#include "app/AppDelegate.h"
#include "app/CaptureGate.h"
#include "app/DesktopShell.h"
#include "app/EntryTools.h"
#include "core/ChildProcess.h"
#include "core/Files.h"
#include "dayrecord/DayMemory.h"
#include "platform/display/DisplaySource.h"
#include "platform/paths/RuntimeFolder.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLayout>
#include <QWidget>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {
// Appends a newline and writes straight to the stderr descriptor through Files::writeAll, not
// through a buffered stream.
void printError(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  Files::writeAll(STDERR_FILENO, bytes.constData(), bytes.size());
}


// A result file named by no argument: in this user's private folder, never
// under a fixed name in the shared temporary folder, where another user
// could have planted a link by that name.
QString defaultResultFile(const QString& name) {
  // When the runtime folder cannot be found the result is an empty path rather than a bare file
  // name.
  const QString dir = RuntimeFolder::forResults(AppPaths::fromEnvironment());
  return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}
}  // namespace

void ConsoleDoors::addRows(OptionTable& table, ConsoleDoors* doors) {
  // Both picture rows share this builder. It takes one value whose default is an empty string, so
  // a bare option falls back to the named file in the results folder; `page` picks the row number
  // and is passed on to consoleShot.
  auto shot = [doors](const QString& option, const QString& fallback, bool page) {
    return OptionRow{page ? 22 : 21, option, 1, QStringList{QString()},
                     [doors, page, fallback](const CommandLine& line, const QStringList& values) {
                       const QString path = values.at(0).isEmpty() ? defaultResultFile(fallback) : values.at(0);
                       return doors->consoleShot(line, path, page);
                     }};
  };
  table.add(shot(QStringLiteral("--console-shot"), QStringLiteral("quillon-console.png"), false));
  table.add(shot(QStringLiteral("--page-shot"), QStringLiteral("quillon-page.png"), true));
  // The arguments are parsed by hand because this option takes up to two positional values: the
  // seconds right after the option and an optional result file after that.
  table.add({25, QStringLiteral("--selftest-record-hidden"), 0, std::nullopt,
             [doors](const CommandLine& line, const QStringList&) {
               const QStringList& args = line.arguments();
               const qsizetype at = args.indexOf(QStringLiteral("--selftest-record-hidden"), 1);
               bool ok = false;
               // A missing, non-numeric or non-positive value falls back to 60 s. For example,
               // `--selftest-record-hidden abc` gives ok false and records 60 s, and when the
               // option is last, value(at + 1) is an empty string that also fails to parse.
               const double seconds = args.value(at + 1).toDouble(&ok);
               const QString file =
                   at + 2 < args.size() ? args.at(at + 2) : defaultResultFile(QStringLiteral("quillon-record-hidden.txt"));
               return doors->recordHidden(ok && seconds > 0 ? seconds : 60, file);
             }});
  table.add({28, QStringLiteral("--selftest-account-reads"), 0, std::nullopt,
             [doors](const CommandLine&, const QStringList&) { return doors->accountReads(); }});
  table.add({29, QStringLiteral("--selftest-push-coalesce"), 0, std::nullopt,
             [doors](const CommandLine&, const QStringList&) { return doors->pushCoalesce(); }});
}

// Runs a nested event loop until the single-shot timer quits it, so timers and queued work
// scheduled by the code under test get to run. A fraction such as 0.4 becomes 400 ms, truncated
// toward zero.
void ConsoleDoors::pump(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Common preparation for the synchronous tests: activation is prohibited, settings are loaded and
// the console window is built.
void ConsoleDoors::setUp() {
  Activation::set(ActivationPolicy::Prohibited);
  app_.loadSettings();
  app_.services().console->makeWindow();
}

// Prints each result under a fixed-width ok or FAIL tag. Only failures are kept, and a test's exit
// code depends on whether any were collected.
void ConsoleDoors::check(bool ok, const QString& label) {
  EntryTools::printLine((ok ? QStringLiteral("  ok    ") : QStringLiteral("  FAIL  ")) + label);
  if (!ok) failures_ << label;
}

// A refused capture exits at once with CaptureGate's own code. Otherwise the window is themed,
// sized, shown off-screen and given a state push, and the method returns endsLater so the process
// stays alive until takeShot calls exitNow_.
int ConsoleDoors::consoleShot(const CommandLine& line, const QString& path, bool page) {
  const CaptureGate::Answer gate = CaptureGate::check();
  if (!gate.ok) {
    printError(QStringLiteral("capture refused: ") + gate.why);
    return CaptureGate::refusalExit;
  }
  shotPath_ = path;
  Activation::set(ActivationPolicy::Prohibited);
  app_.loadSettings();
  Console& console = *app_.services().console;
  console.makeWindow();
  QString theme = app_.settings.themePref;
  // --shot-appearance overrides the saved theme; any value other than "dark" means light.
  if (const auto look = line.values(QStringLiteral("--shot-appearance")))
    theme = look->first() == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("light");
  console.applyThemeAppearance(theme);
  QWidget* window = shell_.host().window();
  if (const auto size = line.values(QStringLiteral("--shot-size"), 2)) {
    bool okW = false, okH = false;
    const double w = size->at(0).toDouble(&okW), h = size->at(1).toDouble(&okH);
    // Both sizes must parse and be positive, or the window keeps its size. For example,
    // `--shot-size 800 0` is ignored entirely; fractional sizes are truncated.
    if (okW && okH && w > 0 && h > 0) window->resize(static_cast<int>(w), static_cast<int>(h));
  }
  // Ordered in and drawn, but outside every screen.
  window->move(-9000, -9000);
  window->show();
  console.loadUI();
  if (page) shell_.host().selectConsoleView(QStringLiteral("diary"));
  console.refreshStatus();
  // This push is what waitForState later detects as a non-empty shell_.lastState().
  app_.pushState(true, true);
  waitForState(page, 0);
  return OptionRow::endsLater;
}

// The picture waits for the first state push and, for the page, its load;
// after 12 s it is taken regardless.
void ConsoleDoors::waitForState(bool page, double waited) {
  const bool stateArrived = !shell_.lastState().isEmpty();
  const bool ready = stateArrived && (!page || app_.ui.uiLoaded);
  // Polls every 500 ms while `waited` counts up, so after 24 polls (12 s) it stops waiting and
  // takes the picture anyway.
  if (!ready && waited < 12) {
    QTimer::singleShot(500, [this, page, waited] { waitForState(page, waited + 0.5); });
    return;
  }
  // A picture taken without the state is reported on stderr as not measured, naming which
  // condition never came true, but it is still written.
  if (!ready)
    printError(QStringLiteral("console-shot: NOT MEASURED — ") +
               (stateArrived ? QStringLiteral("the page never finished loading")
                             : QStringLiteral("pushState() never delivered a payload")));
  // A settling delay before the grab: 3.5 s for the page and 1.5 s otherwise. The path comes from
  // shotPath_ because the lambda captures only this.
  QTimer::singleShot(page ? 3500 : 1500, [this] { takeShot(shotPath_); });
}

// Activating the layout first applies pending geometry changes, such as the requested resize,
// before grab() renders the widget.
void ConsoleDoors::takeShot(const QString& path) {
  QWidget* window = shell_.host().window();
  // A missing window or an empty grab ends the process with 1; a failed save does not.
  if (!window) return exitNow_(1);
  if (QLayout* layout = window->layout()) layout->activate();
  const QImage picture = window->grab().toImage();
  if (picture.isNull()) return exitNow_(1);
  picture.save(path, "PNG");  // a failed write is not the picture's fault
  EntryTools::printLine(QStringLiteral("console-shot: %1 (%2x%3)").arg(path).arg(window->width()).arg(window->height()));
  exitNow_(0);
}

// Checks three things: repeated explicit pushes hit the account cache but not the slow-read cache,
// a cleared or expired account cache forces exactly one read, and the display-change log line has
// the expected wording. Returns 0 only when no check failed.
int ConsoleDoors::accountReads() {
  setUp();
  failures_.clear();
  ConsoleReads& reads = shell_.reads();
  auto push = [this] { app_.pushState(false, true); };

  // With the account cache cleared first, exactly one of the ten pushes should read the account
  // and the other nine should find it cached within its TTL.
  app_.caches.accountReads.reset();
  int account = reads.accountReadCount(), slow = reads.slowReadCount();
  for (int i = 0; i < 10; ++i) push();
  const int accountGrowth = reads.accountReadCount() - account, slowGrowth = reads.slowReadCount() - slow;
  check(accountGrowth == 1,
        QStringLiteral("control: 10 explicit pushes read the account once (read %1)").arg(accountGrowth));
  // Each explicit push rebuilds the slow values, so 10 pushes give 10 slow reads, while the
  // account inside them is read only once through its own cache.
  check(slowGrowth == 10,
        QStringLiteral("decoy: the other slow reads stay fresh on every explicit push (read %1/10)").arg(slowGrowth));

  // Clearing the cache has the same effect as invalidateAccountReads, so the next push must read
  // the account exactly once.
  app_.caches.accountReads.reset();
  account = reads.accountReadCount();
  push();
  check(reads.accountReadCount() - account == 1,
        QStringLiteral("decoy: a sign-in, sign-out or pasted key forces a fresh account read"));

  // A timestamp of -1000 on the uptime clock makes now - at at least 1000, far beyond the 10 s
  // TTL, so the next read is fresh.
  app_.caches.accountReadsAt = -1000;
  account = reads.accountReadCount();
  push();
  check(reads.accountReadCount() - account == 1, QStringLiteral("decoy: an expired account cache is read afresh"));

  // The summary covers 3 events on 2 displays, with the begin and remove flags and 1 display
  // online. Only the start of the line is compared, because the capture-state text that follows
  // varies.
  const QString line = DisplayChangeLog::summary(3, DisplayFlags::begin | DisplayFlags::remove, 2, 1,
                                                 app_.captureStateForDisplayLog());
  check(line.startsWith(QStringLiteral("display change: 3 events on 2 displays [begin, removed], 1 online; recording ")),
        QStringLiteral("display line names the change and the capture state: ") + line);
  check(DisplayChangeLog::names(0) == QLatin1String("none"), QStringLiteral("decoy: no flags reads none, never an empty bracket"));

  EntryTools::printLine(failures_.isEmpty() ? QStringLiteral("account reads: PASSED") : QStringLiteral("account reads: FAILED"));
  return failures_.isEmpty() ? 0 : 1;
}

// Checks that transcript updates are coalesced. Three explicit pushes must each read fresh, a
// burst of 200 phrases must give one push and one slow read, and 12 phrases over 1.2 s must give 2
// to 8 pushes and no slow read, each payload carrying the newest phrase.
int ConsoleDoors::pushCoalesce() {
  setUp();
  failures_.clear();
  ConsoleReads& reads = shell_.reads();
  auto live = [this] { return shell_.lastState().value(QStringLiteral("transcriptLive")).toString(); };

  int slow = reads.slowReadCount();
  // Explicit pushes bypass the slow cache, so the counter must grow by exactly 3.
  for (int i = 0; i < 3; ++i) app_.pushState(false, true);
  if (reads.slowReadCount() - slow != 3)
    failures_ << QStringLiteral("explicit pushes read fresh %1/3").arg(reads.slowReadCount() - slow);

  // Burst 1: back to back, on a cold cache.
  app_.caches.slowReadsAt = -1000;
  // Lets already queued work run before the counters are sampled, so it is not counted as part of
  // the burst.
  pump(0.4);
  long long pushes = AppDelegate::pushCount;
  slow = reads.slowReadCount();
  // The 200 appends run with no event loop between them, so the scheduled push can only run in the
  // pump below. The cold cache makes that one push perform one slow read.
  for (int i = 0; i < 200; ++i) app_.appendTranscript(QString(), QStringLiteral("partial %1").arg(i));
  pump(0.5);
  const long long pushes1 = AppDelegate::pushCount - pushes;
  const int reads1 = reads.slowReadCount() - slow;
  if (pushes1 != 1 || reads1 != 1)
    failures_ << QStringLiteral("burst 1: %1 pushes, %2 slow reads (want 1 and 1)").arg(pushes1).arg(reads1);
  // The coalesced push must carry the newest phrase, not the phrase that first scheduled it.
  if (live() != QLatin1String("partial 199"))
    failures_ << QStringLiteral("burst 1: payload carries '%1', not the last phrase").arg(live());

  // Burst 2: spread over 1.2 s, on the warm cache.
  pushes = AppDelegate::pushCount;
  slow = reads.slowReadCount();
  // One phrase every 100 ms with the loop pumped in between, so pushes can fire during the burst.
  // The slow cache filled in burst 1 is under 5 s old and must serve every push.
  for (int i = 0; i < 12; ++i) {
    app_.appendTranscript(QString(), QStringLiteral("spread %1").arg(i));
    pump(0.1);
  }
  pump(0.5);
  const long long pushes2 = AppDelegate::pushCount - pushes;
  const int reads2 = reads.slowReadCount() - slow;
  if (pushes2 < 2 || pushes2 > 8 || reads2 != 0)
    failures_ << QStringLiteral("burst 2: %1 pushes, %2 slow reads (want 2 to 8 and 0)").arg(pushes2).arg(reads2);
  if (live() != QLatin1String("spread 11"))
    failures_ << QStringLiteral("burst 2: payload carries '%1', not the last phrase").arg(live());
  // After the final pump, no coalesced push may still be scheduled.
  if (app_.caches.transcriptPushPending) failures_ << QStringLiteral("a push is still pending after the bursts");

  EntryTools::printLine(QStringLiteral("push-coalesce: decoy 3/3 fresh; burst 1 (200 phrases, cold cache) %1 push, %2 "
                                       "read; burst 2 (12 phrases over 1.2s) %3 pushes, %4 reads")
                            .arg(pushes1)
                            .arg(reads1)
                            .arg(pushes2)
                            .arg(reads2));
  // Failures go to stderr after the summary line, one per line.
  for (const QString& f : failures_) printError(QStringLiteral("selftest-push-coalesce: FAIL ") + f);
  return failures_.isEmpty() ? 0 : 1;
}

namespace {
// Wall-clock seconds since the epoch at millisecond resolution, unlike the monotonic uptime the
// caches use.
double wallNow() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// The length of one saved file as ffprobe reads it; 0 when it cannot.
double probedSeconds(const QString& file) {
  ChildRequest r;
  r.program = QStringLiteral("ffprobe");
  r.args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), file};
  r.timeLimit = 30;
  bool ok = false;
  // ffprobe with csv=p=0 prints only the duration number. Empty or unparsable output gives 0,
  // which makes the summed length fall short.
  const double seconds = QString::fromUtf8(ChildProcess::run(r).out).trimmed().toDouble(&ok);
  return ok ? seconds : 0;
}
}  // namespace

// Each record-hidden line goes to stdout at once and to recordLog_, which recordEnd writes out as
// the result file.
void ConsoleDoors::recordLog(const QString& line) {
  EntryTools::printLine(line);
  recordLog_ << line;
}

void ConsoleDoors::recordEnd(int code) {
  // The result file holds the whole log followed by an `exit=N` line, so the verdict can be read
  // without the process exit code.
  const QByteArray text = (recordLog_.join(QLatin1Char('\n')) + QStringLiteral("\nexit=%1\n").arg(code)).toUtf8();
  // A failed write does not change the verdict.
  if (!Files::writeAtomically(recordFile_, text))
    printError(QStringLiteral("selftest-record-hidden: the result file %1 was not written: %2")
                   .arg(recordFile_, QString::fromLocal8Bit(std::strerror(errno))));
  // exitNow_ runs whether or not the file was written.
  exitNow_(code);
}

// Starts a real capture with the console window shown once and then hidden. A 1 s timer drives the
// app's per-second work for `seconds`, then recordStopped takes over. Every path, including the
// refusals, ends through recordEnd and returns endsLater.
int ConsoleDoors::recordHidden(double seconds, const QString& resultFile) {
  recordFile_ = resultFile;
  Activation::set(ActivationPolicy::Prohibited);
  app_.loadSettings();
  // Both settings are cleared after loading, so their saved values do not apply to this run.
  app_.settings.alwaysOn = false;
  app_.settings.autofollow = false;
  Console& console = *app_.services().console;
  console.makeWindow();
  console.applyThemeAppearance(app_.settings.themePref);
  ConsoleHost& host = shell_.host();
  host.setView(QStringLiteral("listen"));
  QWidget* window = host.window();
  window->move(-9000, -9000);
  window->show();
  // Syncing once while shown and again after hiding lets the host record the change to off-screen,
  // which the log line then reports.
  host.syncConsoleOnScreen();
  // The console clock is set once while visible. It is not advanced while hidden, and
  // recordStopped reports how far it fell behind.
  shell_.setConsoleTick(wallNow());
  window->hide();
  host.syncConsoleOnScreen();
  recordLog(QStringLiteral("window hidden: onScreen=") +
            (host.consoleOnScreen() ? QStringLiteral("true") : QStringLiteral("false")));

  if (!app_.services().permissions->screenRecordingGranted()) {
    recordLog(QStringLiteral("NOT MEASURED: system audio is not allowed to this process, so capture cannot start"));
    // Exit code 2 marks a run that could not measure, as distinct from 1 for a failed check.
    recordEnd(2);
    return OptionRow::endsLater;
  }
  // The work folder: a new private one, never a guessable name in the shared folder.
  recordDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quillon-record-hidden-XXXXXX"));
  const QString dir = recordDir_->path();
  // The temporary folder must be valid before capture starts in it. On refusal the folder is
  // removed and the run ends with 1.
  if (!recordDir_->isValid() || !app_.services().capture->start(false, dir, app_.settings.bitrate, 60)) {
    recordLog(QStringLiteral("FAIL: rec.start refused (the same call a Start click makes)"));
    recordDir_->remove();
    recordEnd(1);
    return OptionRow::endsLater;
  }
  app_.pushState(false, true);
  const double started = wallNow();
  // The timer is parented to the window and the connection uses the window as its context, so
  // neither outlives the window.
  auto* everySecond = new QTimer(window);
  QObject::connect(everySecond, &QTimer::timeout, window, [this] { app_.everySecond(); });
  everySecond->start(1000);
  recordLog(QStringLiteral("recording started, window hidden, %1 s").arg(static_cast<long long>(seconds)));
  // The stop timer captures the start time and the folder by value; `seconds` is truncated to
  // whole milliseconds.
  QTimer::singleShot(static_cast<int>(seconds * 1000), window, [this, everySecond, seconds, dir, started] {
    everySecond->stop();
    recordStopped(seconds, dir, started);
  });
  return OptionRow::endsLater;
}

// Compares the console's clock, once shown, against wall time, then stops capture. After 2 s it
// lists the saved .aac files, sums their probed lengths and checks them against the requested
// seconds.
void ConsoleDoors::recordStopped(double seconds, const QString& dir, double started) {
  // The tick last set in recordHidden; now - held is how long the console went without updating.
  const double held = shell_.consoleTick();
  // Shown again: the console takes the clock of the moment and the state.
  const double now = wallNow();
  shell_.setConsoleTick(now);
  app_.pushState(false, true);
  // startedAt is in milliseconds, hence the division. For example, startedAt 5000000 with a tick
  // of 5060.4 gives 60.4 s elapsed.
  const double elapsed = shell_.consoleTick() - shell_.lastState().value(QStringLiteral("startedAt")).toDouble() / 1000;
  const double wall = now - started;
  recordLog(QStringLiteral("console clock while hidden: held %1 s behind (expected, it was not drawn)")
                .arg(QString::number(now - held, 'f', 0)));
  recordLog(QStringLiteral("console elapsed once shown: %1 s, wall clock %2 s")
                .arg(QString::number(elapsed, 'f', 1), QString::number(wall, 'f', 1)));
  app_.services().capture->stop();

  // Files are listed 2 s after stop() rather than at once, so files written as the capture stops
  // are included.
  QTimer::singleShot(2000, shell_.host().window(), [this, seconds, dir, elapsed, wall] {
    QStringList names;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.aac")}, QDir::Files)) names << name;
    double total = 0;
    // Files are logged and probed in the order DayMemory::chronological returns.
    for (const QString& name : DayMemory::chronological(names)) {
      const double length = probedSeconds(dir + QLatin1Char('/') + name);
      recordLog(QStringLiteral("saved: %1 %2 s").arg(name, QString::number(length, 'f', 1)));
      total += length;
    }
    failures_.clear();
    auto checkLine = [this](bool ok, const QString& label) {
      recordLog((ok ? QStringLiteral("  ok    ") : QStringLiteral("  FAIL  ")) + label);
      if (!ok) failures_ << label;
    };
    checkLine(!names.isEmpty(), QStringLiteral("the recording was saved as a file"));
    // The summed length must be within 3 s of the request, so 60 s asked and 58.2 s saved passes.
    // The console's elapsed time must be within 2 s of the wall clock.
    checkLine(std::abs(total - seconds) <= 3, QStringLiteral("its length is about %1 s (measured %2 s)")
                                                  .arg(QString::number(seconds, 'f', 0), QString::number(total, 'f', 1)));
    checkLine(std::abs(elapsed - wall) <= 2,
              QStringLiteral("the console's elapsed clock matches the wall clock (%1 vs %2 s)")
                  .arg(QString::number(elapsed, 'f', 1), QString::number(wall, 'f', 1)));
    // The work folder is removed before exiting, whatever the verdict.
    recordDir_->remove();
    recordEnd(failures_.isEmpty() ? 0 : 1);
  });
}
