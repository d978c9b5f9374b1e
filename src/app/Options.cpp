#include "app/Options.h"

#include "capture/AudioScene.h"
#include "capture/RecordingLiveWork.h"
#include "core/Files.h"
#include "platform/audio/PulseAudioSystem.h"
#include "segments/ZoneDoors.h"
#include "selftest/AlwaysOnSelfTest.h"

#include <algorithm>
#include <unistd.h>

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
    return {true, row.handler(line, *values), row.name};
  }
  runStepsBefore(1 << 30);
  return {};
}

// The option tables. A row joins when its handler is built, in its place by
// the order of testing; until then its argument falls through like any
// unknown argument.

OptionTable entryOptions(const EntryHooks& hooks) {
  OptionTable t;
  t.addStep({8, [hooks](const CommandLine&) {
               if (hooks.browserReturnWired) hooks.browserReturnWired();
             }});
  // After the first tests: any "--" argument makes the run one that never
  // shows a window or takes focus.
  t.addStep({10, [hooks](const CommandLine& line) {
               if (!line.dashArguments().isEmpty() && hooks.prohibitActivation) hooks.prohibitActivation();
             }});
  t.add({24, QStringLiteral("--selftest-update-hold"), 0, std::nullopt,
         [](const CommandLine&, const QStringList&) { return runUpdateHoldSelfTest(); }});
  t.add({37, QStringLiteral("--audio-scene"), 0, std::nullopt, [](const CommandLine&, const QStringList&) {
           PulseAudioSystem audio;
           return AudioScene::runProbe(audio);
         }});
  t.add({38, QStringLiteral("--audio-scene-decide"), 0, std::nullopt, [](const CommandLine& line, const QStringList&) {
           const QStringList& args = line.arguments();
           return AudioScene::runDecide(args.mid(args.indexOf(QStringLiteral("--audio-scene-decide"), 1) + 1));
         }});
  return t;
}

namespace {
void printLine(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  Files::writeAll(STDOUT_FILENO, bytes.constData(), bytes.size());
}
}  // namespace

OptionTable launchOptions(const UserDefaults& defaults) {
  OptionTable t;
  t.add({8, QStringLiteral("--segment-zone-plan"), 1, std::nullopt,
         [&defaults](const CommandLine&, const QStringList& values) {
           return SegmentZones::runPlanDoor(values.at(0), defaults, printLine);
         }});
  t.add({9, QStringLiteral("--segment-zone-apply-copy"), 1, std::nullopt,
         [](const CommandLine&, const QStringList& values) {
           return SegmentZones::runApplyCopyDoor(values.at(0), printLine);
         }});
  t.add({10, QStringLiteral("--always-on-selftest"), 0, std::nullopt, [](const CommandLine&, const QStringList&) {
           const AlwaysOnSelfTest::Outcome outcome = AlwaysOnSelfTest::run();
           printLine(outcome.report);
           return outcome.code;
         }});
  return t;
}
