/*
 * Drives the engine jobs against a temporary folder of small Python scripts that each record their
 * name and arguments in calls.log. The fixture wires the jobs to a fake scheduler, the shared
 * caches and hooks that count window pushes and diary runs. The settings and key the hooks return
 * can be changed between calls. Each test starts a job, waits until its effect on the shared state
 * or a counter shows, and then compares the recorded calls. Waiting is done by polling, because
 * the scripts run as child processes and their answers arrive later.
 */
#include "app/EngineJobs.h"
#include "core/Bundle.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {
// The scripts' time limit: long enough for a loaded machine to start Python
// and let a hanging script say it ran before it is killed.
constexpr double kLimit = 3.0;

// A stand-in engine folder; every script appends its name and arguments to calls.log.
class EngineJobsTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so `clock` exists before `scheduler` and
  // `caches` before `jobs`. The runner's lambda reads `engine` each time it is called.
  EngineJobsTest()
      : engine(TestEnv::freshDir(QStringLiteral("engine"))),
        scheduler(clock),
        jobs(EngineRunner([this] { return engine; }, kLimit), scheduler, TestEnv::freshDir(QStringLiteral("tmp")), caches,
             hooks()) {}
  // Follow-up jobs may still run on the pool: none outlives its case.
  ~EngineJobsTest() override { QThreadPool::globalInstance()->waitForDone(); }

  // Each hook captures `this` and reads the fixture's current fields when called, so a test may
  // change `settings` or `key` after `jobs` is built.
  EngineJobs::Hooks hooks() {
    EngineJobs::Hooks h;
    h.settings = [this] { return settings; };
    h.pushWhenWindowVisible = [this] { ++windowPushes; };
    h.pushIfVisible = [this] { ++visiblePushes; };
    h.openaiKey = [this] { return key; };
    h.runDayMemoryDiary = [this] { ++diaryRuns; };
    return h;
  }

  // The prepended header logs the call before the body runs, so even a script killed at the limit
  // leaves its line in calls.log.
  void script(const QString& name, const QString& body) {
    TestEnv::writeFile(engine + QLatin1Char('/') + name,
                       ("import sys, os, json, time\n"
                        "open(os.path.join(os.path.dirname(__file__), 'calls.log'), 'a').write("
                        "' '.join([os.path.basename(__file__)] + sys.argv[1:]) + '\\n')\n" +
                        body + QLatin1Char('\n'))
                           .toUtf8());
  }
  // Empty pieces are skipped, so an empty log gives an empty list rather than one blank entry.
  QStringList calls() const {
    return QString::fromUtf8(TestEnv::readFile(engine + QStringLiteral("/calls.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  QString engine;
  FakeClock clock;
  FakeScheduler scheduler;
  EngineSettings settings;
  QString key;
  int windowPushes = 0, visiblePushes = 0, diaryRuns = 0;
  ConsoleCaches caches;
  // Declared last because its constructor takes `caches` and the hooks, which must already be
  // built.
  EngineJobs jobs;
};
}  // namespace

TEST_F(EngineJobsTest, PreflightAnswerFillsCapabilitiesAndReadiness) {
  script(QStringLiteral("preflight.py"), QStringLiteral("print(json.dumps({'capabilities': [{'id': 'ffmpeg'}]}))"));
  jobs.state().coreReady = false;
  jobs.runPreflight();
  ASSERT_TRUE(TestEnv::waitFor([&] { return windowPushes == 1; }));
  EXPECT_EQ(jobs.state().capabilities.size(), 1);
  EXPECT_TRUE(jobs.state().coreReady);
  // The preflight script is run with `--json` only.
  EXPECT_EQ(calls(), QStringList{QStringLiteral("preflight.py --json")});
}

TEST_F(EngineJobsTest, PreflightThatPrintsAnArrayChangesNothing) {
  script(QStringLiteral("preflight.py"), QStringLiteral("print(json.dumps([{'core_ready': False}]))"));
  jobs.state().capabilities = QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("kept")}}};
  jobs.runPreflight();
  ASSERT_TRUE(TestEnv::waitFor([&] { return calls().size() == 1; }));
  // The predicate is never true, so this just waits the full 300 ms, long enough for a late state
  // change to show.
  TestEnv::waitFor([] { return false; }, 300);
  EXPECT_EQ(jobs.state().capabilities.size(), 1);
  EXPECT_TRUE(jobs.state().coreReady);
  EXPECT_EQ(windowPushes, 0);
}

TEST_F(EngineJobsTest, HangingMcpScriptIsKilledAtTheLimitAndTheBusyFlagClears) {
  script(QStringLiteral("quill_mcp.py"), QStringLiteral("time.sleep(60)"));
  QElapsedTimer timer;
  timer.start();
  jobs.runMcp(QStringLiteral("status"));
  // The busy flag is set synchronously, before the script has started.
  EXPECT_TRUE(jobs.state().mcpBusy);
  jobs.runMcp(QStringLiteral("status"));  // busy: nothing
  jobs.runMcp(QStringLiteral("restart"));  // not an action: nothing
  ASSERT_TRUE(TestEnv::waitFor([&] { return !jobs.state().mcpBusy; }, 30000));
  // The 100 ms margin allows for timer granularity; the kill must not come before the limit.
  EXPECT_GE(timer.elapsed(), kLimit * 1000 - 100);  // killed at the limit, not before
  EXPECT_LT(timer.elapsed(), 25000);
  EXPECT_EQ(calls(), QStringList{QStringLiteral("quill_mcp.py status")});
  // A killed run leaves no MCP state behind.
  EXPECT_TRUE(jobs.state().mcpState.isEmpty());
}

TEST_F(EngineJobsTest, HangingOrganiseRunClearsItsFlagAndRunsTheFollowUps) {
  script(QStringLiteral("organize.py"), QStringLiteral("time.sleep(60)"));
  // The organise run has its own limit, set here to the scripts' limit so the hanging run is
  // killed quickly.
  jobs.setOrganizeLimit(kLimit);
  jobs.runOrganize();
  EXPECT_TRUE(jobs.state().organizing);
  jobs.runOrganize();
  ASSERT_TRUE(TestEnv::waitFor([&] { return !jobs.state().organizing; }, 30000));
  // The diary follow-up runs once even though the organise script was killed.
  EXPECT_EQ(diaryRuns, 1);
  EXPECT_EQ(calls().filter(QStringLiteral("organize.py")).size(), 1);
}

TEST_F(EngineJobsTest, OrganiseGateAndItsEnvironment) {
  script(QStringLiteral("organize.py"),
         QStringLiteral("json.dump({k: os.environ.get(k) for k in ['OPENAI_API_KEY', 'MARROWBY_REC_DIR', "
                        "'PYTHONDONTWRITEBYTECODE', 'PATH']}, open(os.path.join(os.path.dirname(__file__), 'env.json'), 'w'))"));
  qputenv("OPENAI_API_KEY", "from-our-own-environment");
  settings.outputDir = QStringLiteral("/rec");
  // `OPENAI_API_KEY` is set in this process's environment, yet the child must not inherit it.
  jobs.runOrganize();  // all local, no key: runs without the key
  ASSERT_TRUE(TestEnv::waitFor([&] { return !jobs.state().organizing; }, 10000));
  QThreadPool::globalInstance()->waitForDone();  // no child reads the environment while it changes
  qunsetenv("OPENAI_API_KEY");
  const QJsonObject env = QJsonDocument::fromJson(TestEnv::readFile(engine + QStringLiteral("/env.json"))).object();
  EXPECT_TRUE(env.value(QStringLiteral("OPENAI_API_KEY")).isNull());
  EXPECT_EQ(env.value(QStringLiteral("MARROWBY_REC_DIR")).toString(), QStringLiteral("/rec"));
  EXPECT_EQ(env.value(QStringLiteral("PYTHONDONTWRITEBYTECODE")).toString(), QStringLiteral("1"));
  // The child's PATH is replaced by `kChildPath`, not inherited.
  EXPECT_EQ(env.value(QStringLiteral("PATH")).toString(), QString::fromLatin1(kChildPath));

  // A non-local transcription engine needs a key, and none is set, so the gate refuses.
  settings.transcribeEngine = QStringLiteral("openai");
  jobs.runOrganize();  // not local and no key: nothing
  settings.maxPrivacy = true;
  key = QStringLiteral("sk-test");
  jobs.runOrganize();  // maximum privacy: nothing, key or not
  EXPECT_FALSE(jobs.state().organizing);
  EXPECT_EQ(calls().filter(QStringLiteral("organize.py")).size(), 1);
}

// A non-JSON answer still replaces the field, here with an empty object. Each of the two jobs
// pushes once when its answer arrives.
TEST_F(EngineJobsTest, EngineFormAnswersReplaceTheirFieldEvenWhenNotJson) {
  script(QStringLiteral("privacy.py"), QStringLiteral("print('not json')"));
  script(QStringLiteral("storage.py"), QStringLiteral("print(json.dumps({'used_gb': 3}))"));
  jobs.state().privacyData = QJsonObject{{QStringLiteral("old"), 1}};
  settings.outputDir = QStringLiteral("/rec");
  jobs.runPrivacy();
  jobs.enforceSpaceCap();  // no cap: only the storage read
  ASSERT_TRUE(TestEnv::waitFor([&] { return visiblePushes == 2; }));
  EXPECT_TRUE(jobs.state().privacyData.isEmpty());
  EXPECT_EQ(jobs.state().storageData.value(QStringLiteral("used_gb")).toInt(), 3);
  EXPECT_TRUE(calls().contains(QStringLiteral("storage.py --rec-dir /rec")));
  EXPECT_TRUE(calls().contains(
      QStringLiteral("privacy.py --rec-dir /rec --out-dir  --openai-set 0 --max-privacy 0 --calendar 0 --icloud-sync 0 "
                     "--transcribe-engine local --summarize-engine local")));
}

// The calendar is off in the default settings: the match is cleared and pushed at once, and no
// script runs.
TEST_F(EngineJobsTest, CalendarOffEmptiesTheMatchWithoutAScript) {
  jobs.state().calendarData = QJsonObject{{QStringLiteral("old"), 1}};
  jobs.runCalendarMatch();
  EXPECT_TRUE(jobs.state().calendarData.isEmpty());
  EXPECT_EQ(visiblePushes, 1);
  EXPECT_TRUE(calls().isEmpty());
}

TEST_F(EngineJobsTest, DiaryReadsOnlyAJsonObject) {
  const QString rec = TestEnv::freshDir(QStringLiteral("rec"));
  settings.outputDir = rec;
  TestEnv::writeFile(rec + QStringLiteral("/diary.json"), "{\"day\": \"2026-12-13\"}");
  jobs.loadDiary();
  EXPECT_EQ(jobs.state().diary.value(QStringLiteral("day")).toString(), QStringLiteral("2026-12-13"));
  // An array in the file is ignored, and the previously loaded diary is kept.
  TestEnv::writeFile(rec + QStringLiteral("/diary.json"), "[1, 2]");
  jobs.loadDiary();
  EXPECT_EQ(jobs.state().diary.value(QStringLiteral("day")).toString(), QStringLiteral("2026-12-13"));
}
