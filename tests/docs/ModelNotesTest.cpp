/*
 * Tests the model-backed notes path. Transcript lines are cut into chunks, each chunk is sent with
 * notesInstructions for a first-pass draft, and the rendered drafts are merged in groups of four
 * with mergeInstructions until one is left. The final Draft is then finished into JSON notes.
 * ScriptedModel labels every answer by call order, so a test can see which partial or merge ended
 * on top, and notesOf runs notes() on its own thread. The other tests cover tidy, ownerNamed,
 * rendering, decoding, the schema, and a real HTTP exchange with a fake chat server.
 */
#include "docs/ModelNotes.h"
#include "platform/model/FakeLanguageModel.h"
#include "platform/model/LocalServerModel.h"
#include "support/FakeChatServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <future>
#include <gtest/gtest.h>

using namespace ConversationDocs;

namespace {
// One set of notes as the model would answer it, its heading naming it.
QString draftJson(const QString& name) {
  return QStringLiteral(
             R"({"sections":[{"heading":"%1","bullets":[{"text":"point of %1","line":2}]}],"nextSteps":[],"decisions":[]})")
      .arg(name);
}

// First passes answer "P<n>" (n counted from 1), merges "M<n>"; a name in
// `failing` answers nothing.
struct ScriptedModel {
  FakeLanguageModel model;
  int first = 0, merges = 0;
  QStringList failing;
  ScriptedModel() {
    model.reply = [this](const ModelRequest& r) {
      // Merges are told from first passes only by their instructions text.
      const bool merge = r.instructions == mergeInstructions();
      // The counter rises before the failure check, so a failing call still uses up its number.
      // With P2 failing, the third first pass answers P3.
      const QString name = merge ? QStringLiteral("M%1").arg(++merges) : QStringLiteral("P%1").arg(++first);
      if (failing.contains(name)) return ModelReply::fail(ModelFailure::Kind::declined, QStringLiteral("no"));
      return ModelReply::answer(draftJson(name));
    };
  }
  std::vector<ModelRequest> withInstructions(const QString& instructions) const {
    std::vector<ModelRequest> out;
    for (const ModelRequest& r : model.requests())
      if (r.instructions == instructions) out.push_back(r);
    return out;
  }
};

// Line i repeats the letter 'a' + i % 26, so a prompt shows which lines it holds. The tenth line
// is all 'j'.
QStringList linesOf(int n, int chars) {
  QStringList out;
  for (int i = 0; i < n; ++i) out << QString(chars, QLatin1Char('a' + i % 26));
  return out;
}

// Yields "(nothing)" when notes failed, so a failure shows up as a readable mismatch.
QString headingOf(const std::optional<QJsonObject>& notes) {
  return notes ? notes->value(QStringLiteral("sections")).toArray().at(0).toObject().value(QStringLiteral("heading")).toString()
               : QStringLiteral("(nothing)");
}

std::optional<QJsonObject> notesOf(LanguageModel& model, const QStringList& lines) {
  // std::launch::async forces a separate thread, and get() blocks until notes returns.
  return std::async(std::launch::async, [&] { return notes(model, lines, 1, 40, QString(), {}); }).get();
}
}  // namespace

TEST(ModelNotes, TidyLeavesThePointItself) {
  // tidy drops a leading "X stated/said that" or "asks" attribution and bracketed citations,
  // including lists and ranges. It capitalises the first letter, including non-ASCII ones. An
  // attribution mid-sentence, a text that is only a citation, and anything after the first line
  // stay as they are.
  const std::pair<const char*, const char*> cases[] = {
      {"Voice E stated that board consents were never signed [24]", "Board consents were never signed"},
      {"someone said that the budget is late", "The budget is late"},
      {"Speaker 2 asks whether the deadline holds", "Whether the deadline holds"},
      {"We agreed, as Voice A said that, to wait", "We agreed, as Voice A said that, to wait"},
      {"[12]", "[12]"},
      {"First and Second agreed [12, 13]", "First and Second agreed"},
      {"see [3-5] later", "See later"},
      {"the other person mentioned the lease\nVoice B said that x", "The lease\nVoice B said that x"},
      {"émile owes [2]", "Émile owes"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tidy(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(ModelNotes, OwnersMustBeNamedInTheConversation) {
  const QSet<QString> speakers{QStringLiteral("Sam Rivera")};
  const QString said = QStringLiteral("[1] Sam Rivera: we also need the lease\n[2] You: fine");
  // A trimmed owner is kept when the conversation bears it out, and case does not matter. "Al" is
  // kept, while "J Smith" and "Zed", found nowhere in the text, come back empty, as do blank
  // owners.
  const std::pair<const char*, const char*> cases[] = {
      {" Sam ", "Sam"}, {"sam rivera", "sam rivera"}, {"J Smith", ""}, {"Al", "Al"}, {"Zed", ""}, {"", ""}, {"  ", ""},
  };
  for (const auto& [owner, kept] : cases)
    EXPECT_EQ(ownerNamed(QString::fromUtf8(owner), said, speakers), QString::fromUtf8(kept)) << owner;
}

TEST(ModelNotes, ChunksHoldWholeLinesCutToTheirLimit) {
  ScriptedModel m;
  ASSERT_TRUE(notesOf(m.model, linesOf(10, 600)));
  const auto firsts = m.withInstructions(notesInstructions());
  ASSERT_EQ(firsts.size(), 2u);
  // 5409 is nine 600-character lines plus nine newlines, so the tenth line, all 'j', starts a
  // second chunk.
  EXPECT_EQ(firsts[0].prompt.size(), 5409);
  EXPECT_EQ(firsts[1].prompt, QString(600, QLatin1Char('j')) + QLatin1Char('\n'));
  EXPECT_EQ(firsts[0].schemaName, QStringLiteral("Draft"));

  const QString accents = QString(QStringLiteral("e\u0301")).repeated(600);
  const QStringList cut = chunks({QString(601, QLatin1Char('x')), accents, accents + QStringLiteral("e\u0301")});
  ASSERT_EQ(cut.size(), 1);
  EXPECT_EQ(cut[0], QString(600, QLatin1Char('x')) + QLatin1Char('\n') + accents + QLatin1Char('\n') + accents +
                        QLatin1Char('\n'));
  // No lines give no chunks.
  EXPECT_TRUE(chunks({}).isEmpty());
}

TEST(ModelNotes, PartialsMergeInGroupsOfFour) {
  {  // one chunk needs no merge
    ScriptedModel m;
    EXPECT_EQ(headingOf(notesOf(m.model, linesOf(3, 100))), QStringLiteral("P1"));
    EXPECT_EQ(m.model.requests().size(), 1u);
  }
  {  // five partials: four merged and one carried, then the two merged
    ScriptedModel m;
    // 45 lines at nine per chunk make five partials. M1 merges P1 to P4, and M2 merges M1 with the
    // carried P5.
    EXPECT_EQ(headingOf(notesOf(m.model, linesOf(45, 600))), QStringLiteral("M2"));
    EXPECT_EQ(m.withInstructions(notesInstructions()).size(), 5u);
    const auto merges = m.withInstructions(mergeInstructions());
    ASSERT_EQ(merges.size(), 2u);
    EXPECT_EQ(merges[0].prompt.count(QStringLiteral("## P")), 4);
    const QString fifth = render(*Draft::decode(draftJson(QStringLiteral("P5"))));
    // A merge prompt is the rendered drafts in order, separated by one blank line.
    EXPECT_EQ(merges[1].prompt, render(*Draft::decode(draftJson(QStringLiteral("M1")))) + QStringLiteral("\n\n") + fifth);
  }
  {  // a failing merge: the group's first partial stands for it
    ScriptedModel m;
    m.failing = {QStringLiteral("M1")};
    // Ten lines make two partials, and M1 fails, so P1 is the result.
    EXPECT_EQ(headingOf(notesOf(m.model, linesOf(10, 600))), QStringLiteral("P1"));
  }
  {  // one of three first passes failing: the merge of the other two
    ScriptedModel m;
    m.failing = {QStringLiteral("P2")};
    // 27 lines make three partials. P2 fails, so the single merge sees P1 and P3 only.
    EXPECT_EQ(headingOf(notesOf(m.model, linesOf(27, 600))), QStringLiteral("M1"));
    const auto merges = m.withInstructions(mergeInstructions());
    ASSERT_EQ(merges.size(), 1u);
    EXPECT_TRUE(merges[0].prompt.startsWith(QStringLiteral("## P1\n")));
    EXPECT_TRUE(merges[0].prompt.contains(QStringLiteral("\n\n## P3\n")));
  }
  {  // every first pass failing
    ScriptedModel m;
    m.failing = {QStringLiteral("P1"), QStringLiteral("P2")};
    // With no partial to merge, the result is empty and no merge is asked for: only the two first
    // passes are sent.
    EXPECT_FALSE(notesOf(m.model, linesOf(10, 600)));
    EXPECT_EQ(m.model.requests().size(), 2u);
  }
}

TEST(ModelNotes, AMergePromptIsCutAtItsLimit) {
  FakeLanguageModel model;
  int n = 0;
  // Headings of 3000 characters make two rendered partials overflow the merge limit, so the one
  // merge prompt is cut to exactly mergeChars.
  const QString longHeading(3000, QLatin1Char('h'));
  model.reply = [&](const ModelRequest&) {
    return ModelReply::answer(draftJson(longHeading + QString::number(++n)));
  };
  ASSERT_TRUE(notesOf(model, linesOf(18, 600)));
  const ModelRequest merge = model.requests().back();
  EXPECT_EQ(merge.instructions, mergeInstructions());
  EXPECT_EQ(merge.prompt.size(), mergeChars);
}

TEST(ModelNotes, NoModelOrNoLinesAskNothing) {
  FakeLanguageModel model;
  // An empty transcript and an unavailable model both give no notes without sending any request.
  EXPECT_FALSE(notesOf(model, {}));
  model.isAvailable = false;
  EXPECT_FALSE(notesOf(model, linesOf(2, 10)));
  EXPECT_TRUE(model.requests().empty());
}

TEST(ModelNotes, RenderingIsSevenLinesWithoutDetail) {
  const auto draft = Draft::decode(QStringLiteral(
      R"({"sections":[{"heading":"Lease","bullets":[{"text":"Rent rises","line":3},{"text":"Deposit held","line":4}]}],
          "nextSteps":[{"action":"Call the agent","owner":"","detail":"before Friday","line":5}],
          "decisions":["Stay another year"]})"));
  ASSERT_TRUE(draft);
  // Bullets and next steps carry their line in brackets, the owner sits in parentheses even when
  // empty, the detail is left out, and decisions carry no citation.
  EXPECT_EQ(render(*draft), QStringLiteral("## Lease\n- Rent rises [3]\n- Deposit held [4]\nNext steps:\n"
                                           "- Call the agent () [5]\nDecisions:\n- Stay another year"));
}

TEST(ModelNotes, AnswersOffTheRecordShapeAreFailures) {
  // Decoding fails on a missing decisions field, a line given as a string, a next step without
  // detail, a non-string decision, sections given as an object, or a top-level array.
  for (const char* answer : {
           R"({"sections":[],"nextSteps":[]})",
           R"({"sections":[{"heading":"h","bullets":[{"text":"t","line":"3"}]}],"nextSteps":[],"decisions":[]})",
           R"({"sections":[],"nextSteps":[{"action":"a","owner":"o","line":1}],"decisions":[]})",
           R"({"sections":[],"nextSteps":[],"decisions":[1]})",
           R"({"sections":{},"nextSteps":[],"decisions":[]})",
           R"(["not an object"])",
       })
    EXPECT_FALSE(Draft::decode(QString::fromUtf8(answer))) << answer;
  EXPECT_TRUE(Draft::decode(QStringLiteral(R"({"sections":[],"nextSteps":[],"decisions":[]})")));
}

TEST(ModelNotes, FinishingDropsEmptyTextsAndChecksCitations) {
  const auto draft = Draft::decode(QStringLiteral(
      R"({"sections":[{"heading":"","bullets":[{"text":"lost with its heading","line":12}]},
                      {"heading":"Budget [3]","bullets":[{"text":"","line":12},{"text":"  ","line":7},
                                                         {"text":"top","line":40},{"text":"over","line":41}]},
                      {"heading":"Empty","bullets":[{"text":"","line":11}]}],
          "nextSteps":[{"action":"","owner":"","detail":"","line":10},
                       {"action":"someone said that we send it","owner":"Sam","detail":"Voice A added soon","line":10}],
          "decisions":["", "wait [4]"]})"));
  ASSERT_TRUE(draft);
  const QJsonObject notes = finished(*draft, 10, 40, QStringLiteral("[10] Sam: we send it"), {QStringLiteral("Sam")});
  const QJsonObject expected = QJsonDocument::fromJson(R"({
      "sections": [{"heading": "Budget", "bullets": [{"text": "  ", "line": null}, {"text": "Top", "line": 40},
                                                     {"text": "Over", "line": null}]},
                   {"heading": "Empty", "bullets": []}],
      "next_steps": [{"action": "We send it", "owner": "Sam", "detail": "Soon", "line": 10}],
      "decisions": ["Wait"]})").object();
  EXPECT_EQ(notes, expected);

  // An empty draft still yields all three keys as empty arrays.
  const QJsonObject none = finished(Draft{}, 10, 0, QString(), {});
  EXPECT_EQ(none, (QJsonObject{{QStringLiteral("sections"), QJsonArray()}, {QStringLiteral("next_steps"), QJsonArray()},
                               {QStringLiteral("decisions"), QJsonArray()}}));
  Draft cited;
  cited.sections.push_back({QStringLiteral("h"), {{QStringLiteral("a"), 10}, {QStringLiteral("b"), 11}}});
  const QJsonArray bullets =
      finished(cited, 10, 0, QString(), {}).value(QStringLiteral("sections")).toArray().at(0).toObject().value(QStringLiteral("bullets")).toArray();
  EXPECT_EQ(bullets.at(0).toObject().value(QStringLiteral("line")).toInt(), 10);
  EXPECT_TRUE(bullets.at(1).toObject().value(QStringLiteral("line")).isNull());
}

TEST(ModelNotes, TheSchemaDescribesEachPropertyInDeclarationOrder) {
  const QJsonObject draft = draftSchema();
  EXPECT_EQ(draft.value(QStringLiteral("required")).toArray(),
            QJsonArray({QStringLiteral("sections"), QStringLiteral("nextSteps"), QStringLiteral("decisions")}));
  EXPECT_EQ(draft.value(QStringLiteral("additionalProperties")), QJsonValue(false));
  const QJsonObject props = draft.value(QStringLiteral("properties")).toObject();
  const QJsonObject section = props.value(QStringLiteral("sections")).toObject().value(QStringLiteral("items")).toObject();
  EXPECT_EQ(section.value(QStringLiteral("required")).toArray(),
            QJsonArray({QStringLiteral("heading"), QStringLiteral("bullets")}));
  const QJsonObject bullet = section.value(QStringLiteral("properties")).toObject().value(QStringLiteral("bullets")).toObject();
  EXPECT_EQ(bullet.value(QStringLiteral("items")).toObject().value(QStringLiteral("properties")).toObject()
                .value(QStringLiteral("line")).toObject().value(QStringLiteral("type")).toString(),
            QStringLiteral("integer"));
  const QJsonObject step = props.value(QStringLiteral("nextSteps")).toObject().value(QStringLiteral("items")).toObject();
  EXPECT_EQ(step.value(QStringLiteral("required")).toArray(),
            QJsonArray({QStringLiteral("action"), QStringLiteral("owner"), QStringLiteral("detail"), QStringLiteral("line")}));
  EXPECT_EQ(step.value(QStringLiteral("properties")).toObject().value(QStringLiteral("owner")).toObject()
                .value(QStringLiteral("description")).toString(),
            QStringLiteral("Who will do it, only when the transcript says so; otherwise empty"));
  // notesInstructions spans exactly two lines.
  EXPECT_EQ(notesInstructions().count(QLatin1Char('\n')), 1);
}

// The model service's own wire: what the server receives and what a
// server's answer off the record's shape does to a chunk.
TEST(ModelNotes, OverTheWire) {
  FakeChatServer server(FakeChatServer::answering(draftJson(QStringLiteral("W"))));
  // The config lambda points the model client at the fake server's base URL, with model name "m".
  LocalServerModel model([&server] { return LocalServerModel::Config{server.base(), QStringLiteral("m")}; });
  const QStringList lines{QStringLiteral("[1] Sam: the lease ends \"soon\""), QStringLiteral("[2] You: noted")};
  EXPECT_EQ(headingOf(notesOf(model, lines)), QStringLiteral("W"));
  ASSERT_EQ(server.chats().size(), 1u);
  const QJsonObject body = server.chats()[0].json();
  const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
  EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("content")).toString(), notesInstructions());
  // The user message is the chunk itself, the lines joined with newlines plus a final newline,
  // with the quotes intact after the JSON round trip.
  EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("content")).toString(), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
  const QByteArray raw = server.chats()[0].body;
  // The serialised schema in the raw body carries the item limits and descriptions: a limit of 5
  // appears twice, and 6 and 8 once each.
  for (const char* most : {"\"maxItems\":5", "\"maxItems\":6", "\"maxItems\":8"}) EXPECT_TRUE(raw.contains(most)) << most;
  EXPECT_EQ(QString::fromUtf8(raw).count(QStringLiteral("\"maxItems\":5")), 2);
  EXPECT_TRUE(raw.contains("\"description\":\"The main topics in the order they came up\""));
  EXPECT_EQ(body.value(QStringLiteral("response_format")).toObject().value(QStringLiteral("json_schema")).toObject()
                .value(QStringLiteral("schema")).toObject(),
            draftSchema());

  // An answer missing decisions fails to decode, so the only chunk fails and no notes come back.
  server.setHandler(FakeChatServer::answering(QStringLiteral(R"({"sections":[],"nextSteps":[]})")));
  EXPECT_FALSE(notesOf(model, lines));
}
