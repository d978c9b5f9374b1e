/*
 * Tests the command line against ordered option rows and runs the handler of the first row whose
 * option is present, with entry steps run in between at their order. CommandLine answers every
 * question by scanning from element 1, so the program path never counts as an option. OptionTable
 * keeps rows and steps sorted through upper-bound inserts, and runOptions walks both lists in one
 * merged pass. entryOptions builds the table tested before any application object exists, and
 * launchOptions builds the one tested against the standard defaults. Handlers that need a Qt
 * application create a temporary one only when none exists yet.
 */
#include "app/Options.h"

#include "app/EntryTools.h"
#include "app/HotKeys.h"
#include "app/MicProbe.h"
#include "calls/ShareSnapshots.h"

#include "capture/AudioScene.h"
#include "capture/RecordingLiveWork.h"
#include "capture/SplitLabelsDoor.h"
#include "core/Files.h"
#include "core/SelfTestVerdict.h"
#include "core/Settings.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/RememberModel.h"
#include "docs/DocTestDoor.h"
#include "docs/PDFPrinter.h"
#include "platform/audio/PulseAudioSystem.h"
#include "platform/loginitem/XdgAutostartLoginItem.h"
#include "platform/model/LocalServerModel.h"
#include "platform/paths/AppPaths.h"
#include "platform/web/WebEnginePagePrinter.h"
#include "segments/ZoneDoors.h"
#include "selftest/AlwaysOnSelfTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QFileInfo>
#include <algorithm>
#include <future>

// Only the first occurrence counts. The check keeps `count` values inside the list: with
// ["prog","--x","a"], at is 1 and size is 3, so count 1 passes (2 > 2 is false) and gives ["a"],
// while count 2 fails (3 > 2). A count of 0 gives an empty list whenever the option is present.
std::optional<QStringList> CommandLine::values(const QString& option, int count) const {
  const qsizetype at = args_.indexOf(option, 1);
  if (at < 1 || at + count > args_.size() - 1) return std::nullopt;
  return args_.mid(at + 1, count);
}

QStringList CommandLine::dashArguments() const {
  QStringList out;
  for (const QString& a : afterProgram())
    if (a.startsWith(QStringLiteral("--"))) out << a;
  return out;
}

// upper_bound on `order <` puts a new row after every row of equal order, so rows sharing an order
// are tested in the order they were added.
void OptionTable::add(OptionRow row) {
  auto at = std::upper_bound(rows.begin(), rows.end(), row.order,
                             [](int order, const OptionRow& r) { return order < r.order; });
  rows.insert(at, std::move(row));
}

void OptionTable::addStep(EntryStep step) {
  auto at = std::upper_bound(steps.begin(), steps.end(), step.order,
                             [](int order, const EntryStep& s) { return order < s.order; });
  steps.insert(at, std::move(step));
}

// Mirrors the condition under which runOptions takes a row, without running steps or handlers. A
// row that needs 0 values always has an engaged empty list once its option is present.
bool OptionTable::matches(const CommandLine& line) const {
  return std::any_of(rows.begin(), rows.end(), [&](const OptionRow& row) {
    return line.has(row.name) && (line.values(row.name, row.needs) || row.fallback);
  });
}

// `step` is shared by every call of the lambda, so each step runs at most once. A step runs before
// the first row whose order is strictly greater than its own, whether or not that row's option is
// present. For "--probe-mic-unit" in entryOptions, step 8 runs, row 9 is tested and skipped, step
// 10 runs, and then row 14 is taken.
OptionOutcome runOptions(const OptionTable& table, const CommandLine& line) {
  auto step = table.steps.begin();
  auto runStepsBefore = [&](int order) {
    for (; step != table.steps.end() && step->order < order; ++step) step->run(line);
  };
  for (const OptionRow& row : table.rows) {
    runStepsBefore(row.order);
    if (!line.has(row.name)) continue;
    std::optional<QStringList> values = line.values(row.name, row.needs);
    if (!values) {
      if (!row.fallback) continue;  // not matched: the tests go on
      values = row.fallback;
    }
    // The first present row returns at once, so steps ordered after it never run and its handler's
    // result becomes the exit code.
    return {true, row.handler(line, *values), row.name};
  }
  // The bound is above every order used in these tables, so every remaining step runs when no row
  // was taken.
  runStepsBefore(1 << 30);
  return {};
}

// The option tables. A row joins when its handler is built, in its place by
// the order of testing; until then its argument falls through like any
// unknown argument.

namespace {
using EntryTools::printLine;

// The model's network client needs an application object; the entry's
// doors run before there is one.
int withCoreApplication(const std::function<int()>& run) {
  // When an application already exists the work runs inside it. Otherwise a stack application
  // lives only for the call, and argc/argv are static because Qt keeps references to them for the
  // application's lifetime.
  if (QCoreApplication::instance()) return run();
  static int argc = 1;
  static char name[] = "quillon";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  return run();
}

// The always-on self-test draws and reads pictures: fonts need a GUI
// application, which needs no screen.
int withOffscreenGuiApplication(const std::function<int()>& run) {
  if (QCoreApplication::instance()) return run();
  // The extra "-platform offscreen" pair makes the GUI application pick the offscreen platform
  // plugin.
  static int argc = 3;
  static char name[] = "quillon";
  static char platform[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* argv[] = {name, platform, offscreen, nullptr};
  QGuiApplication app(argc, argv);
  return run();
}

// Whether the language model the settings name answers; the check may wait
// on the network, so it runs on the pool while the door waits.
bool modelAnswers(LanguageModel& model) {
  // The check runs on its own thread, but get() blocks until it finishes, so the caller still
  // waits and the captured reference to `model` stays valid for the whole task.
  auto answer = std::async(std::launch::async, [&model] { return RememberModel::isAvailable(model); });
  return answer.get();
}
}  // namespace

OptionTable entryOptions(const EntryHooks& hooks) {
  OptionTable t;
  // Runs before the first row test on every path, and only when the hook is set. Each lambda
  // copies `hooks`, so the table does not depend on the caller's object.
  t.addStep({8, [hooks](const CommandLine&) {
               if (hooks.browserReturnWired) hooks.browserReturnWired();
             }});
  t.add({9, QStringLiteral("--startup"), 0, std::nullopt, [hooks](const CommandLine& line, const QStringList&) {
           const AppPaths paths = AppPaths::fromEnvironment();
           // The settings folder is "<XDG config home>/quillon"; autostart entries sit beside it.
           XdgAutostartLoginItem item(hooks.executablePath, QFileInfo(paths.configDir).path());
           return EntryTools::startup(line, item, hooks.executablePath, printLine);
         }});
  // After the first tests: any "--" argument makes the run one that never
  // shows a window or takes focus.
  t.addStep({10, [hooks](const CommandLine& line) {
               // Any "--" argument counts, including ones no row knows. "--startup" at order 9 is
               // tested before this step, so only the rows from order 14 on run with activation
               // prohibited.
               if (!line.dashArguments().isEmpty() && hooks.prohibitActivation) hooks.prohibitActivation();
             }});
  t.add({14, QStringLiteral("--probe-mic-unit"), 0, std::nullopt, [](const CommandLine& line, const QStringList&) {
           PulseAudioSystem audio;
           // The probe reads its own options from every argument after the program, not only those
           // following its option.
           return MicProbe::run(audio, MicProbe::parse(line.afterProgram()), printLine);
         }});
  t.add({16, QStringLiteral("--selftest-keyring"), 0, std::nullopt,
         [](const CommandLine&, const QStringList&) { return EntryTools::keyringSelfTest(printLine); }});
  t.add({19, QStringLiteral("--selftest-shortcuts"), 0, std::nullopt, [](const CommandLine&, const QStringList&) {
           SettingsStore store(AppPaths::fromEnvironment().configDir);
           return SelfTestVerdict::print(QStringLiteral("shortcuts"),
                                        QStringLiteral("shortcuts: PASSED (strip, reset and rebind are three distinct "
                                                       "results)"),
                                        shortcutSelfTestFailures(store.standard()));
         }});
  t.add({24, QStringLiteral("--selftest-update-hold"), 0, std::nullopt,
         [](const CommandLine&, const QStringList&) { return runUpdateHoldSelfTest(); }});
  t.add({25, QStringLiteral("--remember-replay"), 0, std::nullopt, [](const CommandLine& line, const QStringList&) {
           return withCoreApplication([&line] {
             // Before the settings load: the door reads them itself.
             SettingsStore store(AppPaths::fromEnvironment().configDir);
             LocalServerModel model(LocalServerModel::fromSettings(store.standard()));
             return DayMemory::rememberReplay(line.arguments(), model, printLine);
           });
         }});
  t.add({37, QStringLiteral("--audio-scene"), 0, std::nullopt, [](const CommandLine&, const QStringList&) {
           PulseAudioSystem audio;
           return AudioScene::runProbe(audio);
         }});
  t.add({38, QStringLiteral("--audio-scene-decide"), 0, std::nullopt, [](const CommandLine& line, const QStringList&) {
           const QStringList& args = line.arguments();
           // The row only runs when its option is present, so indexOf finds it at 1 or later, and
           // everything after it goes to the decision.
           return AudioScene::runDecide(args.mid(args.indexOf(QStringLiteral("--audio-scene-decide"), 1) + 1));
         }});
  // System audio comes from the output's monitor, which needs no grant here.
  t.add({39, QStringLiteral("--screen-recording-preflight"), 0, std::nullopt,
         [hooks](const CommandLine&, const QStringList&) {
           printLine(hooks.screenRecordingGranted() ? QStringLiteral("granted") : QStringLiteral("denied"));
           return 0;
         }});
  return t;
}

// Handlers capture `defaults` by reference, so the returned table must not outlive it.
OptionTable launchOptions(const UserDefaults& defaults) {
  OptionTable t;
  // The fixture slides are drawn with fonts, which need a GUI application.
  t.add({1, QStringLiteral("--selftest-snapshots"), 0, std::nullopt, [](const CommandLine&, const QStringList&) {
           return withOffscreenGuiApplication([] { return ShareSnapshots::selftest(printLine) ? 0 : 1; });
         }});
  t.add({6, QStringLiteral("--remember-test"), 0, std::nullopt, [&defaults](const CommandLine&, const QStringList&) {
           LocalServerModel model(LocalServerModel::fromSettings(defaults));
           return DayMemory::rememberTest(model, printLine);
         }});
  // With no value after the option and no fallback, the row is passed over and later rows are
  // still tested.
  t.add({8, QStringLiteral("--segment-zone-plan"), 1, std::nullopt,
         [&defaults](const CommandLine&, const QStringList& values) {
           return SegmentZones::runPlanDoor(values.at(0), defaults, printLine);
         }});
  t.add({9, QStringLiteral("--segment-zone-apply-copy"), 1, std::nullopt,
         [](const CommandLine&, const QStringList& values) {
           return SegmentZones::runApplyCopyDoor(values.at(0), printLine);
         }});
  t.add({10, QStringLiteral("--always-on-selftest"), 0, std::nullopt, [&defaults](const CommandLine&, const QStringList&) {
           return withOffscreenGuiApplication([&defaults] {
             AlwaysOnSelfTest::Options options;
             // The callback holds a share of the model, so the model stays alive for as long as
             // any copy of the callback does.
             auto model = std::make_shared<LocalServerModel>(LocalServerModel::fromSettings(defaults));
             options.modelAvailable = [model] { return modelAnswers(*model); };
             options.rosterScreenshots = QDir::homePath() + QStringLiteral("/Pictures/quillon-roster-screenshots");
             const AlwaysOnSelfTest::Outcome outcome = AlwaysOnSelfTest::run(options);
             printLine(outcome.report);
             return outcome.code;
           });
         }});
  // A document build and its PDF, on a copy of a recordings folder only.
  t.add({11, QStringLiteral("--doc-test"), 3, std::nullopt,
         [&defaults](const CommandLine& line, const QStringList& values) {
           const AppPaths paths = AppPaths::fromEnvironment();
           QString live = paths.defaultRecordingsDir();
           // Only a non-empty string "outputDir" replaces the default recordings folder, after its
           // tilde is expanded. A missing, non-string or empty value keeps the default.
           if (const auto v = defaults.object(QStringLiteral("outputDir")); v && v->isString() && !v->toString().isEmpty())
             live = paths.expandTilde(v->toString());
           WebEnginePagePrinter pages;
           PDFPrinter printer(pages);
           return DocTestDoor::run(values, line.afterProgram(), {live, &printer, printLine});
         }});
  t.add({14, QStringLiteral("--split-labels"), 0, std::nullopt, [&defaults](const CommandLine& line, const QStringList&) {
           // This door gets the default recordings folder even when "outputDir" names another one.
           return SplitLabelsDoor::run(line.afterProgram(), {printLine, &defaults, AppPaths::fromEnvironment().defaultRecordingsDir()});
         }});
  return t;
}
