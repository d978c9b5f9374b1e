/*
 * Runs each sub-suite of the always-on self-test in a fixed order against one shared
 * SelfTestReport, so every check line and failure collects in a single list. After the suites it
 * appends a pass or fail summary and a line on whether the local model answers, and it turns the
 * failure count into the exit code.
 */
#include "selftest/AlwaysOnSelfTest.h"

#include "calls/CallEndTests.h"
#include "calls/OpenCall.h"
#include "calls/RosterCapture.h"
#include "capture/CaptureWatch.h"
#include "daygraph/TalkSelfTest.h"
#include "dayrecord/Confidential.h"
#include "dayrecord/DayMemory.h"
#include "platform/vision/TesseractRecognizer.h"
#include "selftest/CallLayersSelfTest.h"
#include "selftest/LightRecorderSelfTest.h"
#include "selftest/SelfTestReport.h"
#include "selftest/ZoneSelfTest.h"

#include <QDir>

namespace AlwaysOnSelfTest {
Outcome run(const Options& options) {
  SelfTestReport report;
  const SelfTestCheck check = report.checker();

  // The sub-suites, in their order; each reports through the same check.
  CaptureWatch::selftest(check);
  LightRecorderSelfTest::run(check);
  const TesseractRecognizer text;
  // The roster suite also gets a note callback, so its extra lines land in the same report without
  // counting as checks.
  RosterCapture::selftest(check, [&report](const QString& line) { report.note(line); }, text,
                          options.rosterScreenshots);
  DayMemory::liveFileSelftest(check, QDir::tempPath());
  DayMemory::dictationKeptSelftest(check);
  DayGraph::talkSelftest(check);
  OpenCall::selftest(check);
  CallEndTests::selftest(check);
  Confidential::selftest(check);
  SegmentZones::selftest(check);
  // The check groups of other subsystems join here as they are built.
  CallLayersSelfTest::run(check);

  const int failed = report.failures();
  report.note(failed == 0 ? QStringLiteral("PASS always-on selftest")
                          : QStringLiteral("FAIL always-on selftest (%1 failed)").arg(failed));
  // An empty modelAvailable reads as not available and is never called.
  const bool model = options.modelAvailable && options.modelAvailable();
  report.note(QStringLiteral("  model: local language model ") +
              (model ? QStringLiteral("available") : QStringLiteral("not available (Remember uses the keyword pass)")));
  return {report.text(), failed == 0 ? 0 : 1};
}
}  // namespace AlwaysOnSelfTest
