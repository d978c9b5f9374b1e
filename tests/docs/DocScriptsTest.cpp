/*
 * Tests the two ways the app runs the engine's Python scripts: localNotes, which feeds numbered
 * lines and a reference text to local_notes.py on standard input and turns its answer into notes,
 * and python, which runs conversation_doc.py with arguments and returns its JSON object. The
 * fixture writes small scripts into a fresh engine folder; each records its arguments and standard
 * input beside itself and then runs the case's own code, so tests can see exactly what was passed.
 * Log lines go to a fake sink, so the message each answer produces can be compared.
 */
#include "core/Log.h"
#include "docs/DocScripts.h"
#include "platform/log/FakeLogSink.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace ConversationDocs;

namespace {
// An engine folder whose scripts note their arguments and standard input
// beside themselves, then print what the case gives them.
class DocScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    // AppLog writes into this fixture's sink until TearDown sets it back to null.
    AppLog::setSink(&log);
    // The on-device switch is cleared before and after each test so that a value from the
    // environment or from one test cannot turn off the local route in another.
    qunsetenv("QUILLON_APPLE_NOTES");
  }
  void TearDown() override {
    AppLog::setSink(nullptr);
    qunsetenv("QUILLON_APPLE_NOTES");
  }

  void script(const QString& name, const QByteArray& body) {
    // Every script starts with the same prelude, so argv.json and stdin.txt exist only once a
    // script has actually run.
    TestEnv::writeFile(engine + QLatin1Char('/') + name,
                       "import json, os, sys, time\n"
                       "here = os.path.dirname(os.path.abspath(__file__))\n"
                       "json.dump(sys.argv[1:], open(os.path.join(here, 'argv.json'), 'w'))\n"
                       "open(os.path.join(here, 'stdin.txt'), 'w').write(sys.stdin.read())\n" +
                           body + "\n");
  }
  QByteArray stdinSeen() const { return TestEnv::readFile(engine + QStringLiteral("/stdin.txt")); }
  QJsonArray argvSeen() const {
    return QJsonDocument::fromJson(TestEnv::readFile(engine + QStringLiteral("/argv.json"))).array();
  }
  // Asks for notes over one numbered line with the line range 3..40 and a fixed calendar
  // reference; limit is passed through as the script's time limit.
  std::optional<LocalNotes> notes(const QStringList& numbered = {QStringLiteral("[3] Sam: hi")}, double limit = 60) {
    return localNotes(engine, numbered, 3, 40, QStringLiteral("CALENDAR EVENT:\nT\n"), limit);
  }

  FakeLogSink log;
  // A fresh folder for each fixture instance, so scripts and their records never carry over
  // between tests.
  QString engine = TestEnv::freshDir(QStringLiteral("engine"));
};
}  // namespace

TEST_F(DocScripts, LocalNotesAnswersAndTheirLogLines) {
  struct Case {
    const char* print;
    bool notes;
    const char* model;
    const char* logged;
  };
  // Without a model name the answer is credited to "Local model"; the logged time is a whole
  // seconds value, so a missing seconds field and 2.5 both log 0 s. ok false or notes that are not
  // an object refuse, logging the why or "no reason"; output only on stderr, or a non-object,
  // gives no notes and no log line.
  const Case cases[] = {
      {"print(json.dumps({'ok': True, 'notes': {}}))", true, "Local model",
       "Quillon: notes written by the local model in 0 s"},
      {"print(json.dumps({'ok': True, 'notes': {}, 'seconds': 2.5, 'model': 'Argon 3'}))", true, "Argon 3",
       "Quillon: notes written by Argon 3 in 0 s"},
      {"print(json.dumps({'ok': True, 'notes': {}, 'seconds': 12}))", true, "Local model",
       "Quillon: notes written by the local model in 12 s"},
      {"print(json.dumps({'ok': False}))", false, "", "Quillon: local notes not used (no reason); Apple's model writes them"},
      {"print(json.dumps({'ok': True, 'notes': [], 'why': 'busy'}))", false, "",
       "Quillon: local notes not used (busy); Apple's model writes them"},
      {"sys.stderr.write('{\"ok\": true, \"notes\": {}}')", false, "", nullptr},
      {"print('[]')", false, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.print);
    script(QStringLiteral("local_notes.py"), c.print);
    const QStringList before = log.lines();
    const auto got = notes();
    ASSERT_EQ(got.has_value(), c.notes);
    if (got) {
      EXPECT_EQ(got->model, QString::fromUtf8(c.model));
      // Even an empty notes object comes back with empty sections and next_steps arrays filled in.
      EXPECT_EQ(got->notes, (QJsonObject{{QStringLiteral("sections"), QJsonArray()}, {QStringLiteral("next_steps"), QJsonArray()}}));
    }
    // Only the lines logged during this call are compared, not those from earlier rows.
    const QStringList added = log.lines().mid(before.size());
    EXPECT_EQ(added, c.logged ? QStringList{QString::fromUtf8(c.logged)} : QStringList());
  }
  // The request is exactly the lines and the reference; the range stays here.
  EXPECT_EQ(stdinSeen(), QByteArray("{\"numbered\":[\"[3] Sam: hi\"],\"reference\":\"CALENDAR EVENT:\\nT\\n\"}"));
  // No arguments reach the script, so the standard-input JSON is its only input.
  EXPECT_TRUE(argvSeen().isEmpty());
}

TEST_F(DocScripts, LocalNotesKeepOnlyCitationsOfNumberedLines) {
  script(QStringLiteral("local_notes.py"), R"(print(json.dumps({'ok': True, 'notes': {
      'sections': [{'heading': 'H', 'bullets': [{'text': 'a', 'line': 99}, {'text': 'b', 'line': 40}, {'text': 'c', 'line': '7'}],
                    'tag': 1}, 'stray'],
      'next_steps': 'later', 'decisions': 'as given', 'extra': {'k': 1}}})))");
  // The answer is cleaned, not rejected: out-of-range and string citations become null, a section
  // that is not an object is dropped, a non-array next_steps becomes empty, and unknown keys such
  // as decisions and extra pass through unchanged.
  const auto got = notes();
  ASSERT_TRUE(got);
  const auto expected = QJsonDocument::fromJson(R"({
      "sections": [{"heading": "H", "bullets": [{"text": "a", "line": null}, {"text": "b", "line": 40},
                    {"text": "c", "line": null}], "tag": 1}],
      "next_steps": [], "decisions": "as given", "extra": {"k": 1}})").object();
  EXPECT_EQ(got->notes, expected);
}

TEST_F(DocScripts, NoLinesOrTheOnDeviceSwitchStartNoScript) {
  script(QStringLiteral("local_notes.py"), "print(json.dumps({'ok': True, 'notes': {}}))");
  // An empty numbered list, or the switch merely being set even to an empty value, makes
  // localNotes return nothing without starting the script or logging.
  EXPECT_FALSE(notes({}));
  qputenv("QUILLON_APPLE_NOTES", "");
  EXPECT_FALSE(notes());
  // argv.json never appeared, so the script ran in neither case.
  EXPECT_FALSE(QFileInfo::exists(engine + QStringLiteral("/argv.json")));
  EXPECT_TRUE(log.lines().isEmpty());
}

// A hung script must not hold every later build: it is killed at its limit
// and counts as no answer.
TEST_F(DocScripts, AScriptPastItsLimitIsKilledAndAnswersNothing) {
  // Both scripts sleep far past a one-second limit; the 20-second bound on the whole test shows
  // each was stopped near its limit instead of being waited out.
  script(QStringLiteral("local_notes.py"), "time.sleep(60)\nprint(json.dumps({'ok': True, 'notes': {}}))");
  script(QStringLiteral("conversation_doc.py"), "time.sleep(60)\nprint(json.dumps({'ok': True}))");
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(notes({QStringLiteral("[1] A: x")}, 1));
  EXPECT_TRUE(python(engine, {QStringLiteral("--plan")}, 1).isEmpty());
  EXPECT_LT(timer.elapsed(), 20000);
}

TEST_F(DocScripts, TheDocumentEngineAnswersItsObjectOrNothing) {
  // No conversation_doc.py exists yet, so there is nothing to run and the answer is empty.
  EXPECT_TRUE(python(engine, {QStringLiteral("--plan")}).isEmpty());  // no script
  // No output, a JSON array and truncated JSON each give an empty object.
  for (const char* print : {"pass", "print('[]')", "print('{\"ok\": tr')"}) {
    script(QStringLiteral("conversation_doc.py"), print);
    EXPECT_TRUE(python(engine, {QStringLiteral("--plan")}).isEmpty()) << print;
  }
  script(QStringLiteral("conversation_doc.py"), "print(json.dumps({'ok': True, 'args': sys.argv[1:]}))");
  // A folder name full of quotes, spaces and a shell substitution checks that each argument
  // reaches the script as one value, exactly as given.
  const QString root = TestEnv::freshDir(QStringLiteral("my \"rec\" 'dir' $(x)"));
  const QJsonObject answer =
      python(engine, {QStringLiteral("--rec-dir"), root, QStringLiteral("--conv-key"), QStringLiteral("k"), QStringLiteral("--md")});
  EXPECT_EQ(answer.value(QStringLiteral("args")).toArray(),
            QJsonArray({QStringLiteral("--rec-dir"), root, QStringLiteral("--conv-key"), QStringLiteral("k"), QStringLiteral("--md")}));
  // python sends nothing on standard input.
  EXPECT_TRUE(stdinSeen().isEmpty());
}
