/*
 * Tests the asynchronous document build: build runs the engine's plan, checks the key, the
 * document path and confidential spans, writes notes by the local script or the language model,
 * polishes listed passages, saves the document and runs the engine's markdown step, reporting
 * progress calls and one final done(changed). A fixture installs a Context with a fake model, a
 * fixed clock and a DayMemory for file work, plus stub scripts that answer from files and log each
 * run in calls.log. Tests wait for done, then inspect that log, the saved document, the model's
 * requests and the copies taken at each save.
 */
#include "core/Log.h"
#include "dayrecord/Confidential.h"
#include "dayrecord/DayMemory.h"
#include "docs/DocContext.h"
#include "docs/DocFile.h"
#include "docs/DocumentBuild.h"
#include "platform/log/FakeLogSink.h"
#include "platform/model/FakeLanguageModel.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "DocKey.h"

using namespace ConversationDocs;

namespace {
// Start of the fixture conversation in seconds; it matches the numeric tail of convKey and sets
// the plans' from and to.
constexpr double talkStart = 1772651730;
using DocTests::convKey;

// The document engine answers the plan in plan-<key>.json (the key's own
// document by default); with --md it keeps a copy of the document as it was
// saved. Both scripts note each run in calls.log; the notes script answers
// local.json (nothing when it is missing) after sleeping `sleep` seconds.
class DocumentBuilds : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLog::setSink(&log);
    qunsetenv("QUILLON_APPLE_NOTES");
    // The document stub logs "doc <key> <last argument>"; each --md run names its copy save-NN by
    // how many copies exist, so 00, 01 and so on follow the order of saves.
    script(QStringLiteral("conversation_doc.py"),
           "key = args[args.index('--conv-key') + 1]\n"
           "note('doc ' + key + ' ' + args[-1])\n"
           "if '--plan' in args:\n"
           "    print(open(os.path.join(here, 'plan-' + key + '.json')).read())\n"
           "elif '--md' in args:\n"
           "    saves = len([n for n in os.listdir(here) if n.startswith('save-')])\n"
           "    shutil.copy(os.path.join(here, 'doc.json'), os.path.join(here, 'save-%02d.json' % saves))\n"
           "    print(json.dumps({'ok': True, 'md': '## Notes\\nN\\n'}))\n");
    // The notes stub keeps the request it read in notes-request.json and sleeps for the seconds in
    // the sleep file, so tests can check the reference sent and hold one build long enough to
    // overlap another.
    script(QStringLiteral("local_notes.py"),
           "request = sys.stdin.read()\n"
           "open(os.path.join(here, 'notes-request.json'), 'w').write(request)\n"
           "time.sleep(float(open(os.path.join(here, 'sleep')).read()) if os.path.exists(os.path.join(here, 'sleep')) else 0)\n"
           "note('notes done')\n"
           "path = os.path.join(here, 'local.json')\n"
           "print(open(path).read() if os.path.exists(path) else json.dumps({'ok': False, 'why': 'none here'}))\n");
    Context c;
    c.engine = engine;
    c.model = model;
    // File work the build hands to noteIO is queued on DayMemory, so finished() can flush it
    // before files are read.
    c.noteIO = [this](std::function<void()> job) { memory.onIO(std::move(job)); };
    // A fixed clock: every built and upgrade_tried stamp in these tests is 1772660000.5.
    c.now = [] { return 1772660000.5; };
    setContext(c);
  }
  void TearDown() override {
    // The build context and calendar hook are global, so resetting them keeps one test's fake
    // model and clock out of the next.
    setContext({});
    setCalendarText({});
    AppLog::setSink(nullptr);
    qunsetenv("QUILLON_APPLE_NOTES");
  }

  void script(const QString& name, const QByteArray& body) {
    TestEnv::writeFile(engine + QLatin1Char('/') + name,
                       "import json, os, shutil, sys, time\n"
                       "here = os.path.dirname(os.path.abspath(__file__))\n"
                       "args = sys.argv[1:]\n"
                       "def note(what):\n"
                       "    open(os.path.join(here, 'calls.log'), 'a').write(what + '\\n')\n" +
                           body);
  }
  // A plan for the key: the given keys over the ordinary ones.
  void plan(const QJsonObject& keys, const QString& k = convKey) {
    // The ordinary plan: two numbered lines covering 1..2 and a ten-minute span from talkStart,
    // with the document path inside this record.
    QJsonObject p{{QStringLiteral("ok"), true}, {QStringLiteral("docs_path"), docPath(root, k)},
                  {QStringLiteral("numbered"), QJsonArray{QStringLiteral("[1] Sam Rivera: we sign on Friday"),
                                                           QStringLiteral("[2] You: not before the bank answers")}},
                  {QStringLiteral("first_line"), 1}, {QStringLiteral("last_line"), 2},
                  {QStringLiteral("from"), talkStart}, {QStringLiteral("to"), talkStart + 600}};
    // insert replaces an existing key, so every given key overrides its ordinary value.
    for (auto it = keys.begin(); it != keys.end(); ++it) p.insert(it.key(), it.value());
    TestEnv::writeFile(engine + QStringLiteral("/plan-") + k + QStringLiteral(".json"), QJsonDocument(p).toJson());
    // The engine's --md copies the document from here.
    TestEnv::writeFile(engine + QStringLiteral("/doc.json"), "{}");
  }
  // n passages with distinct hashes h0, h1, and so on, plus filler text for the polish step.
  static QJsonArray todo(int n) {
    QJsonArray items;
    for (int i = 0; i < n; ++i)
      items.append(QJsonObject{{QStringLiteral("hash"), QStringLiteral("h%1").arg(i)},
                               {QStringLiteral("text"), QStringLiteral("so we um went to the shop number %1").arg(i)}});
    return items;
  }

  // What one build's callbacks reported; mdRunsAtProgress holds how many --md runs had happened by
  // each progress call.
  struct Run {
    int progress = 0;
    int dones = 0;
    bool changed = false;
    std::vector<int> mdRunsAtProgress;
  };
  Run& start(const QString& k = convKey, int limit = defaultPolishLimit) {
    // Runs are owned by unique_ptr in a vector, so the Run the callbacks capture by reference
    // keeps its address as more builds start.
    runs.push_back(std::make_unique<Run>());
    Run& r = *runs.back();
    // done may fire before build returns, as the confidential test expects, so r is created before
    // the call.
    build(k, root, limit, [this, &r] {
      ++r.progress;
      r.mdRunsAtProgress.push_back(calls().filter(QStringLiteral(" --md")).size());
    }, [&r](bool changed) {
      ++r.dones;
      r.changed = changed;
    });
    return r;
  }
  Run& finished(const QString& k = convKey, int limit = defaultPolishLimit) {
    Run& r = start(k, limit);
    // Waits up to 60 seconds for done, then flushes queued file work so the files on disk are
    // final.
    EXPECT_TRUE(TestEnv::waitFor([&r] { return r.dones > 0; }, 60000));
    memory.flushIO();
    return r;
  }
  QStringList calls() const {
    // Empty parts are skipped, so the newline after each note adds no entry.
    return QString::fromUtf8(TestEnv::readFile(engine + QStringLiteral("/calls.log"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QJsonObject docOnDisk(const QString& k = convKey) const { return read(docPath(root, k)); }
  // Save copies sorted by name, which the two-digit counter makes the order they were taken.
  QStringList saves() const { return QDir(engine).entryList({QStringLiteral("save-*")}, QDir::Files, QDir::Name); }

  FakeLogSink log;
  DayMemory memory;
  std::shared_ptr<FakeLanguageModel> model = std::make_shared<FakeLanguageModel>();
  // The owner's list of confidential stretches in the record.
  void confidential(std::initializer_list<std::pair<double, double>> spans) {
    QByteArray rows;
    // Each span becomes one JSON line of whole seconds in the file Confidential::path names, after
    // the Transcripts folder is made.
    for (const auto& [from, to] : spans) rows += QStringLiteral("{\"from\":%1,\"to\":%2}\n").arg(from, 0, 'f', 0).arg(to, 0, 'f', 0).toUtf8();
    QDir().mkpath(root + QStringLiteral("/Transcripts"));
    TestEnv::writeFile(Confidential::path(root), rows);
  }
  std::vector<std::unique_ptr<Run>> runs;
  QString root = TestEnv::freshDir(QStringLiteral("rec"));
  QString engine = TestEnv::freshDir(QStringLiteral("engine"));
};

// Model answers: a polish repeats its passage; notes are one topic.
void answerEverything(FakeLanguageModel& model) {
  model.reply = [](const ModelRequest& r) {
    if (r.schemaName == QLatin1String("Polished"))
      return ModelReply::answer(QJsonDocument(QJsonObject{{QStringLiteral("text"), r.prompt}}).toJson(QJsonDocument::Compact));
    return ModelReply::answer(QStringLiteral(
        R"({"sections":[{"heading":"Signing","bullets":[{"text":"Friday","line":1}]}],"nextSteps":[],"decisions":[]})"));
  };
}
}  // namespace

TEST_F(DocumentBuilds, AKeyInFlightIsIgnoredUntilItsBuildIsDone) {
  plan({{QStringLiteral("polish_todo"), todo(1)}});
  // The second start for the same key, made while the first is running, must be dropped: it never
  // reports progress or done.
  Run& first = start();
  Run& second = start();
  ASSERT_TRUE(TestEnv::waitFor([&] { return first.dones == 1; }));
  EXPECT_TRUE(inFlight().isEmpty());
  // A 300 ms wait that never succeeds, giving a dropped build time to show a stray callback.
  TestEnv::waitFor([] { return false; }, 300);
  EXPECT_EQ(second.dones + second.progress, 0);
  EXPECT_EQ(finished().dones, 1);
  // Two plan runs, from the first start and the final finished(); the ignored start ran nothing.
  EXPECT_EQ(calls().filter(QStringLiteral("--plan")).size(), 2);
}

TEST_F(DocumentBuilds, ConfidentialTalkReachesNoScriptAndNoModel) {
  plan({{QStringLiteral("notes_needed"), true}, {QStringLiteral("polish_todo"), todo(3)}});
  confidential({{talkStart + 10, talkStart + 20}});
  // The span lies in the talk's first seconds, so the check fails before any script runs and
  // done(false) arrives during the call.
  Run& atStart = start();
  EXPECT_EQ(atStart.dones, 1) << "done(false) comes before build returns";
  EXPECT_FALSE(atStart.changed);
  EXPECT_TRUE(inFlight().isEmpty());
  EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Quillon: notes: %1 is confidential; nothing written").arg(convKey)});

  // Minutes 5 and 6 of a ten-minute talk: the start is clear, the talk is not.
  confidential({{talkStart + 300, talkStart + 360}});
  // A span in the middle is found only once the plan has given the talk's end, so the plan runs
  // but no notes, polish or save follow.
  Run& later = finished();
  EXPECT_FALSE(later.changed);
  EXPECT_EQ(calls(), QStringList{QStringLiteral("doc %1 --plan").arg(convKey)});
  EXPECT_TRUE(model->requests().empty());
  EXPECT_FALSE(QFileInfo::exists(docPath(root, convKey)));
  // One log line for each refused build.
  EXPECT_EQ(log.lines().size(), 2);
}

TEST_F(DocumentBuilds, PlansThatWriteNothingOrNowhereElse) {
  {  // no docs_path
    // A plan without docs_path is not usable and changes nothing.
    TestEnv::writeFile(engine + QStringLiteral("/plan-") + convKey + QStringLiteral(".json"), "{\"ok\": true}");
    EXPECT_FALSE(finished().changed);
  }
  {  // nothing to do
    // A usable plan with nothing to do writes no document file.
    plan({{QStringLiteral("polish_todo"), QJsonArray()}});
    EXPECT_FALSE(finished().changed);
    EXPECT_FALSE(QFileInfo::exists(docPath(root, convKey)));
  }
  {  // the engine names a file outside the record
    const QString elsewhere = TestEnv::freshDir(QStringLiteral("elsewhere")) + QStringLiteral("/x.json");
    plan({{QStringLiteral("docs_path"), elsewhere}, {QStringLiteral("polish_todo"), todo(2)}});
    EXPECT_FALSE(finished().changed);
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    // A path that starts in the record but climbs out with .. is refused too.
    plan({{QStringLiteral("docs_path"), root + QStringLiteral("/Transcripts/Docs/../../x.json")}, {QStringLiteral("polish_todo"), todo(2)}});
    EXPECT_FALSE(finished().changed);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x.json")));
    // The record's own folder, linked out of the record.
    const QString outside = TestEnv::freshDir(QStringLiteral("outside"));
    QDir().mkpath(root + QStringLiteral("/Transcripts"));
    // Docs becomes a link to a folder outside, so only a check that resolves links can catch it;
    // comparing path text alone would not.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/Transcripts/Docs")));
    plan({{QStringLiteral("polish_todo"), todo(2)}});
    EXPECT_FALSE(finished().changed);
    EXPECT_TRUE(QDir(outside).isEmpty());
    QFile::remove(root + QStringLiteral("/Transcripts/Docs"));
  }
  {  // a key that is no key of ours runs nothing
    const QString bad = QStringLiteral("conv-../../x-1");
    // An invalid key stops the build before the confidential check, so even a span covering every
    // time logs nothing about confidentiality.
    EXPECT_FALSE(finished(bad).changed);
    confidential({{1, 9e9}});
    EXPECT_FALSE(finished(QStringLiteral("conv-2026-03-04-x")).changed);
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("confidential")));
  }
  // Five plan runs: the missing docs_path, the empty list, the two outside paths and the linked
  // folder; neither invalid key reached the engine.
  EXPECT_EQ(calls().filter(QStringLiteral("--plan")).size(), 5);
  EXPECT_TRUE(model->requests().empty());
}

TEST_F(DocumentBuilds, AZeroLimitStillSavesTheListedPassagesState) {
  plan({{QStringLiteral("polish_todo"), todo(3)}});
  // A limit of zero polishes none of the three items, yet the build still saves empty polish and
  // polish_refused with key, built and model, and reports one progress call.
  Run& r = finished(convKey, 0);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.progress, 1);
  EXPECT_EQ(docOnDisk(), (QJsonObject{{QStringLiteral("key"), convKey},
                                      {QStringLiteral("built"), 1772660000.5},
                                      {QStringLiteral("model"), QStringLiteral("Apple on-device")},
                                      {QStringLiteral("polish"), QJsonObject()},
                                      {QStringLiteral("polish_refused"), QJsonArray()}}));
  EXPECT_TRUE(model->requests().empty());
}

// A long polish keeps what it did: a save after every tenth passage, and the
// kept meeting's note rewritten after each save, before its progress call.
TEST_F(DocumentBuilds, LongPolishesSaveAsTheyGoAndKeepTheMeetingNoteInStep) {
  // The meeting note's name carries the talk's start in local clock time, so the zone is pinned
  // for the build to find it.
  TestEnv::ScopedZone zone("America/New_York");
  QDir().mkpath(root + QStringLiteral("/Meetings"));
  const QString note = root + QStringLiteral("/Meetings/2026-03-04 2-15pm Lease.md");
  TestEnv::writeFile(note, "# Lease\n\n## Transcript\n\nraw\n");
  answerEverything(*model);
  QJsonArray items = todo(25);
  // Item 4 is a bare string, so 24 of the 25 items are passages and the first batch of ten holds
  // nine.
  items[4] = QStringLiteral("not a passage");
  plan({{QStringLiteral("polish_todo"), items}, {QStringLiteral("kept"), true}, {QStringLiteral("notes_needed"), true}});
  // The engine's --md copies the document it finds at the path the build writes.
  QFile::remove(engine + QStringLiteral("/doc.json"));
  QDir().mkpath(root + QStringLiteral("/Transcripts/Docs"));
  // doc.json becomes a link to the real document path, so each --md copy shows the document
  // exactly as the build last saved it.
  ASSERT_TRUE(QFile::link(docPath(root, convKey), engine + QStringLiteral("/doc.json")));

  Run& r = finished();
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.progress, 4);  // the notes, passages 10 and 20, the end
  ASSERT_EQ(saves().size(), 4u);
  // By progress call i at least i + 1 --md runs had happened, so every save's markdown step comes
  // before its progress report.
  for (int i = 0; i < r.progress; ++i) EXPECT_GE(r.mdRunsAtProgress[static_cast<size_t>(i)], i + 1);
  // saves()[1] is the first polish save; saves()[0] came from the notes.
  const QJsonObject firstPolishSave = read(engine + QLatin1Char('/') + saves()[1]);
  EXPECT_EQ(firstPolishSave.value(QStringLiteral("polish")).toObject().size() +
                firstPolishSave.value(QStringLiteral("polish_refused")).toArray().size(),
            9);  // ten listed, one of them no passage
  const QJsonObject last = docOnDisk();
  EXPECT_EQ(last.value(QStringLiteral("polish")).toObject().size(), 24);
  EXPECT_EQ(last.value(QStringLiteral("model")).toString(), QStringLiteral("Apple on-device"));
  EXPECT_EQ(last.value(QStringLiteral("notes")).toObject().value(QStringLiteral("sections")).toArray().size(), 1);
  // The markdown from --md goes into the meeting note just before its transcript heading.
  EXPECT_EQ(TestEnv::readFile(note), QByteArray("# Lease\n\n## Notes\nN\n## Transcript\n\nraw\n"));
}

TEST_F(DocumentBuilds, AFailedUpgradeKeepsTheOldNotesAndNotesWhenItWasTried) {
  const QJsonObject old{{QStringLiteral("sections"), QJsonArray()}, {QStringLiteral("decisions"), QJsonArray{QStringLiteral("old")}}};
  QJsonObject doc{{QStringLiteral("notes"), old}, {QStringLiteral("model"), QStringLiteral("Apple on-device")}};
  // The existing document holds older notes credited to the on-device model.
  save(docPath(root, convKey), convKey, doc, 1);
  answerEverything(*model);
  plan({{QStringLiteral("notes_needed"), true}, {QStringLiteral("upgrade"), true}});

  // Without local.json the notes stub answers ok false; the upgrade keeps the old notes and model,
  // stamps only upgrade_tried, and never falls back to the model.
  EXPECT_TRUE(finished().changed);
  QJsonObject after = docOnDisk();
  EXPECT_EQ(after.value(QStringLiteral("notes")).toObject(), old);
  EXPECT_EQ(after.value(QStringLiteral("model")).toString(), QStringLiteral("Apple on-device"));
  EXPECT_EQ(after.value(QStringLiteral("upgrade_tried")).toDouble(), 1772660000.5);
  EXPECT_TRUE(model->requests().empty());

  // With the local route off, an upgrade saves only that it was tried...
  qputenv("QUILLON_APPLE_NOTES", "1");
  QFile::remove(engine + QStringLiteral("/notes-request.json"));
  EXPECT_TRUE(finished().changed);
  // The notes script did not run at all.
  EXPECT_FALSE(QFileInfo::exists(engine + QStringLiteral("/notes-request.json")));
  EXPECT_EQ(docOnDisk().value(QStringLiteral("notes")).toObject(), old);
  // ... and an ordinary build asks the model.
  plan({{QStringLiteral("notes_needed"), true}, {QStringLiteral("text_hash"), QStringLiteral("t1")}});
  // This plan is no upgrade, so the model is asked once and the plan's text hash is stored as
  // notes_hash.
  EXPECT_TRUE(finished().changed);
  EXPECT_EQ(model->requests().size(), 1u);
  after = docOnDisk();
  EXPECT_EQ(after.value(QStringLiteral("notes_hash")).toString(), QStringLiteral("t1"));
  EXPECT_EQ(after.value(QStringLiteral("notes")).toObject().value(QStringLiteral("sections")).toArray().size(), 1);
}

TEST_F(DocumentBuilds, TheLocalNotesScriptWritesWithTheCalendarAndSlides) {
  TestEnv::writeFile(engine + QStringLiteral("/local.json"),
                     R"({"ok": true, "model": "Argon 3", "notes": {"sections": [], "next_steps": [], "decisions": ["go"]}})");
  QJsonObject doc{{QStringLiteral("model"), QStringLiteral("Apple on-device")}};
  save(docPath(root, convKey), convKey, doc, 1);
  // Calendar text is given only for exactly the plan's span, talkStart to talkStart + 600.
  setCalendarText([](double from, double to) -> std::optional<QString> {
    return from == talkStart && to == talkStart + 600 ? std::optional<QString>(QStringLiteral("T")) : std::nullopt;
  });
  plan({{QStringLiteral("notes_needed"), true}, {QStringLiteral("upgrade"), true}, {QStringLiteral("reference"), QStringLiteral("R")}});
  EXPECT_TRUE(finished().changed);
  const QJsonObject request = QJsonDocument::fromJson(TestEnv::readFile(engine + QStringLiteral("/notes-request.json"))).object();
  // The reference sent joins the calendar text and the plan's reference, each under its own
  // heading.
  EXPECT_EQ(request.value(QStringLiteral("reference")).toString(), QStringLiteral("CALENDAR EVENT:\nT\nSLIDES AND CHAT:\nR"));
  EXPECT_EQ(docOnDisk().value(QStringLiteral("model")).toString(), QStringLiteral("Argon 3"));
  EXPECT_TRUE(log.lines().contains(QStringLiteral("Quillon: notes for %1 upgraded from Apple on-device to Argon 3").arg(convKey)));

  // With from 0 the calendar hook returns nothing and the plan has no reference, so the reference
  // sent is empty.
  plan({{QStringLiteral("notes_needed"), true}, {QStringLiteral("from"), 0}});
  EXPECT_TRUE(finished().changed);
  EXPECT_EQ(QJsonDocument::fromJson(TestEnv::readFile(engine + QStringLiteral("/notes-request.json"))).object()
                .value(QStringLiteral("reference")).toString(),
            QString());
  // speakersOf takes the text between "] " and the first ": " of a line, so "hi: there" stays out
  // of the name; lines lacking either mark are skipped.
  EXPECT_EQ(speakersOf({QStringLiteral("[1] Sam Rivera: hi: there"), QStringLiteral("no bracket: x"),
                        QStringLiteral("[2] none"), QStringLiteral("[3] You: ok")}),
            (QSet<QString>{QStringLiteral("Sam Rivera"), QStringLiteral("You")}));
}

TEST_F(DocumentBuilds, BuildsRunOneAfterAnother) {
  const QString other = QStringLiteral("conv-2026-03-04-1772655000");
  // Each notes run sleeps one second, so overlapping builds would log the second plan before the
  // first "notes done".
  TestEnv::writeFile(engine + QStringLiteral("/sleep"), "1");
  plan({{QStringLiteral("notes_needed"), true}});
  plan({{QStringLiteral("notes_needed"), true}}, other);
  Run& a = start();
  Run& b = start(other);
  ASSERT_TRUE(TestEnv::waitFor([&] { return a.dones + b.dones == 2; }, 60000));
  // The log order shows the second build began only after the first had finished its notes.
  EXPECT_EQ(calls(), (QStringList{QStringLiteral("doc %1 --plan").arg(convKey), QStringLiteral("notes done"),
                                  QStringLiteral("doc %1 --plan").arg(other), QStringLiteral("notes done")}));
}
