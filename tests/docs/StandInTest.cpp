/*
 * Runs the engine's Python script through python() against a small fixture day and checks what it
 * plans and renders. Each test gets a fresh recording folder holding one day's transcript file;
 * run() appends the folder and conversation key to the mode flags. Documents saved between runs
 * show how the plan shrinks once notes and polish results exist, and how a keep index and the
 * render modes read the same data.
 */
#include "docs/DocFile.h"
#include "docs/DocScripts.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "DocKey.h"

using namespace ConversationDocs;

namespace {
const QString engine = QStringLiteral(QUILLON_SOURCE_DIR "/engine");
using DocTests::convKey;

// The engine's own stand-in on a small day: two speakers, a line 480 s after
// the last (still the same talk), then one after a longer silence.
class StandIn : public ::testing::Test {
 protected:
  // The first line ends 730 s before the talk, the unparsable line is skipped, the line with no
  // speaker is labelled Speaker, the 480 s gap keeps the talk going and the 481 s gap ends it.
  void SetUp() override {
    QDir().mkpath(root + QStringLiteral("/Transcripts"));
    TestEnv::writeFile(root + QStringLiteral("/Transcripts/2026-03-04.jsonl"),
                       "{\"t\":1772651000,\"text\":\"before the talk\",\"who\":\"You\"}\n"
                       "{\"t\":1772651730.4,\"text\":\"so we did not sign\",\"who\":\"You\"}\n"
                       "{\"t\":1772651740,\"text\":\"the board  consents\",\"who\":\"You\"}\n"
                       "not json\n"
                       "{\"t\":1772651750,\"text\":\"right, twenty five thousand\"}\n"
                       "{\"t\":1772652230,\"text\":\"one more thing\",\"who\":\"Sam\"}\n"
                       "{\"t\":1772652711,\"text\":\"another talk\",\"who\":\"Sam\"}\n");
  }
  QJsonObject run(const QStringList& mode) {
    return python(engine, QStringList{QStringLiteral("--rec-dir"), root, QStringLiteral("--conv-key"), convKey} + mode);
  }
  Plan plan() { return Plan::of(run({QStringLiteral("--plan")})); }

  // Initialised when the fixture is constructed, so SetUp already writes into a fresh folder.
  QString root = TestEnv::freshDir(QStringLiteral("rec"));
};
}  // namespace

TEST_F(StandIn, PlansTheConversationFromItsStartToTheFirstLongSilence) {
  const QJsonObject answer = run({QStringLiteral("--plan")});
  const Plan first = Plan::of(answer);
  ASSERT_TRUE(first.usable()) << answer.value(QStringLiteral("why")).toString().toStdString();
  EXPECT_EQ(*first.docsPath, docPath(root, convKey));
  // The doubled space is collapsed in the numbered lines, and numbering starts at the talk's first
  // line, not the day's.
  EXPECT_EQ(first.numbered, (QStringList{"[1] You: so we did not sign", "[2] You: the board consents",
                                          "[3] Speaker: right, twenty five thousand", "[4] Sam: one more thing"}));
  EXPECT_EQ(first.firstLine, 1);
  EXPECT_EQ(first.lastLine, 4);
  // The span runs from the first line's fractional stamp to the last line within the talk, not to
  // the later talk.
  EXPECT_EQ(first.from, 1772651730.4);
  EXPECT_EQ(first.to, 1772652230);
  EXPECT_TRUE(first.notesNeeded);
  EXPECT_FALSE(first.kept || first.upgrade);
  ASSERT_EQ(first.polishTodo.size(), 3u);
  // The first passage joins the first two lines, so three passages cover four lines; a second plan
  // gives the same hashes.
  EXPECT_EQ(first.polishTodo[0]->text, QStringLiteral("so we did not sign the board consents"));
  EXPECT_EQ(plan().textHash, first.textHash);
  EXPECT_EQ(plan().polishTodo[1]->hash, first.polishTodo[1]->hash);

  // What the build saved is not asked for again.
  QJsonObject doc;
  // Saved notes, one polished passage and one refused hash leave only the middle passage to ask
  // for.
  putNotes(doc, QJsonObject(), QStringLiteral("Local model"), first);
  PolishState state;
  state.polish.insert(first.polishTodo[0]->hash, QStringLiteral("So we did not sign the board consents."));
  state.refused << first.polishTodo[2]->hash;
  state.putInto(doc);
  save(*first.docsPath, convKey, doc, 1);
  const Plan next = plan();
  EXPECT_FALSE(next.notesNeeded);
  ASSERT_EQ(next.polishTodo.size(), 1u);
  EXPECT_EQ(next.polishTodo[0]->hash, first.polishTodo[1]->hash);

  // A keep row overlapping the talk's end marks the plan kept; its bounds are given as strings.
  TestEnv::writeFile(root + QStringLiteral("/Meetings/index.jsonl"), "{\"from\":\"1772652000\",\"to\":\"1772653000\"}\n");
  EXPECT_TRUE(plan().kept);
  // A key that matches no conversation in the day yields a plan that is not ok.
  EXPECT_FALSE(Plan::of(python(engine, {QStringLiteral("--rec-dir"), root, QStringLiteral("--conv-key"),
                                          QStringLiteral("conv-2026-03-04-1772659999"), QStringLiteral("--plan")}))
                   .ok);
}

TEST_F(StandIn, RendersNotesThenTheCleanTranscriptAndAPage) {
  const Plan first = plan();
  QJsonObject doc;
  putNotes(doc, QJsonDocument::fromJson(R"({"sections": [{"heading": "Board", "bullets": [{"text": "Never signed"}]}],
      "next_steps": [], "decisions": []})").object(), QStringLiteral("Local model"), first);
  PolishState state;
  state.polish.insert(first.polishTodo[0]->hash, QStringLiteral("We did not sign the board consents."));
  state.putInto(doc);
  save(*first.docsPath, convKey, doc, 1);

  // Markdown puts the notes first, then the clean transcript with the saved polish, and no raw
  // transcript section.
  const QString md = run({QStringLiteral("--md")}).value(QStringLiteral("md")).toString();
  EXPECT_TRUE(md.startsWith(QStringLiteral("## Notes\n"))) << md.toStdString();
  EXPECT_TRUE(md.contains(QStringLiteral("Never signed")));
  EXPECT_GT(md.indexOf(QStringLiteral("## Clean transcript\n")), md.indexOf(QStringLiteral("Never signed")));
  EXPECT_TRUE(md.contains(QStringLiteral("We did not sign the board consents.")));
  EXPECT_FALSE(md.contains(QStringLiteral("## Transcript\n\n")));

  const QString page = TestEnv::freshDir(QStringLiteral("print")) + QStringLiteral("/page.html");
  // Asking for all four parts writes the page and answers only ok; the raw part still shows the
  // Speaker label.
  EXPECT_EQ(run({QStringLiteral("--html"), QStringLiteral("notes,summary,clean,raw"), QStringLiteral("--out"), page}),
            (QJsonObject{{QStringLiteral("ok"), true}}));
  const QString html = QString::fromUtf8(TestEnv::readFile(page));
  for (const char* element : {"<h1>", "<h2>", "<p>", "<p class=\"para\">", "<h3>", "<li>", "<footer>"})
    EXPECT_TRUE(html.contains(QLatin1String(element))) << element;
  EXPECT_TRUE(html.contains(QStringLiteral("[3] Speaker: right, twenty five thousand")));
}
