// The keep/scrub review: the parsers, the prompts' numbering, the finish
// under confidential spans, and the judgment through the model service's
// fake and through the real local-server client on loopback.
#include "Talk.h"
#include "core/Settings.h"
#include "core/SystemUser.h"
#include "keep/HeatedNotes.h"
#include "keep/KeepScrubReview.h"
#include "platform/model/FakeLanguageModel.h"
#include "platform/model/LocalServerModel.h"
#include "support/FakeChatServer.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <deque>
#include <future>
#include <gtest/gtest.h>

using KeepScrub::Judgment;
using KeepScrub::Line;
using KeepScrub::Read;
using KeepScrub::Verdict;

namespace {
// The owner alone, with no family names.
const KeepScrub::People sam{QStringLiteral("Sam"), {}};

QString json(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// The JSON a GuidedRead answer takes, with the four fields the parser reads.
QString readAnswer(const char* kind, bool keep, int sure, const char* why) {
  return json({{QStringLiteral("kind"), QString::fromUtf8(kind)},
               {QStringLiteral("keep"), keep},
               {QStringLiteral("sure"), sure},
               {QStringLiteral("why"), QString::fromUtf8(why)}});
}

// A model that answers each kind of question from its own script: the read,
// the risk list (the same numbers for every window), the line check and the
// two plain-text fallbacks. An empty optional fails that question.
struct ScriptedModel {
  // By default the read keeps the talk as work, risk lists are empty, and every line check calls
  // its line a private credential.
  std::optional<QString> read = readAnswer("work", true, 90, "a plan for the client");
  // Unset, so the plain-text fallbacks fail unless a test sets them.
  std::optional<QString> textRead;
  std::optional<std::vector<int>> remove = std::vector<int>{};
  std::optional<QString> textRemove;
  // Takes the prompt so a test can answer per marked line.
  std::function<std::optional<QString>(const QString& prompt)> line = [](const QString&) {
    return std::optional<QString>(QStringLiteral(R"({"isPrivate":true,"category":"credential"})"));
  };
  FakeLanguageModel fake;

  ScriptedModel() {
    fake.reply = [this](const ModelRequest& r) {
      std::optional<QString> answer;
      if (r.schemaName == QLatin1String("GuidedRead")) answer = read;
      // The same numbers are sent for every window; with remove reset, every risk list fails.
      if (r.schemaName == QLatin1String("GuidedPrivate") && remove) {
        QJsonArray numbers;
        for (int n : *remove) numbers.append(n);
        answer = json({{QStringLiteral("remove"), numbers}});
      }
      if (r.schemaName == QLatin1String("GuidedLine")) answer = line(r.prompt);
      // Checked last, so a plain-text request gets the text script whatever its schema name; the
      // read fallback is told from the risk-list one by instructions ending in readFormat().
      if (r.plainText()) answer = r.instructions.endsWith(KeepScrub::readFormat()) ? textRead : textRemove;
      return answer ? ModelReply::answer(*answer) : ModelReply::fail(ModelFailure::Kind::declined, QStringLiteral("no"));
    };
  }
  // Requests under one schema in the order asked, failed ones included.
  std::vector<ModelRequest> asked(const char* schemaName) const {
    std::vector<ModelRequest> out;
    for (const ModelRequest& r : fake.requests())
      if (r.schemaName == QLatin1String(schemaName)) out.push_back(r);
    return out;
  }
};

// Four short filler lines; judging them gives the mostly-fragments result below.
const std::vector<Line> fragmentTalk = Talk::said({"yeah", "ok sure", "uh huh no", "right"});
}  // namespace

TEST(KeepScrubReview, ParseReadFindsTheAnswerOrNone) {
  struct Case {
    const char* text;
    std::optional<Read> read;
  };
  // The first line decides keep or drop, with yes and no alone counting; KIND takes its first word
  // without punctuation, else unknown; SURE is clamped to 100, and a missing, wordy or overflowing
  // SURE gives 60; with no WHY the reason is the last line in lower case. Text with no answer,
  // including one that merely begins with yes, and blank text give none.
  const Case cases[] = {
      {"DROP it\nKIND: media\nSURE: 80\nWHY: a podcast", Read{"media", false, 80, "a podcast"}},
      {"KEEP: yes\nSURE: 95\nWHY: a lease", Read{"unknown", true, 95, "a lease"}},
      {"**KEEP**\nKIND: work, mostly\nSURE: high", Read{"work", true, 60, "sure: high"}},
      {"no", Read{"unknown", false, 60, "no"}},
      {"  Yes \nKIND: family.\nSURE: 250", Read{"family", true, 100, "sure: 250"}},
      {"keep: no, drop it\nsure: 99999999999999999999", Read{"unknown", false, 60, "sure: 99999999999999999999"}},
      {"I cannot help with that", std::nullopt},
      {"yesterday we talked", std::nullopt},
      {" \n\t\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(KeepScrub::parseRead(QString::fromUtf8(c.text)), c.read) << c.text;

  // Only the numbers on the REMOVE line, in any case, are taken, duplicates kept; none gives an
  // empty list, as does text with no REMOVE line, and a number too large to read is skipped.
  const std::pair<const char*, std::vector<int>> removes[] = {
      {"REMOVE: 3, 7,12", {3, 7, 12}}, {"REMOVE: none", {}},         {"remove: 2, 2", {2, 2}},
      {"lines 4 and 5", {}},            {"ok\nRemove: 4\n9", {4}}, {"REMOVE: 99999999999, 6", {6}},
  };
  for (const auto& [text, numbers] : removes) EXPECT_EQ(KeepScrub::parseRemove(QString::fromUtf8(text)), numbers) << text;
}

TEST(KeepScrubReview, SpreadShowsEveryFifthAndNumbersFromTheWholeConversation) {
  std::vector<Line> many;
  // A thousand lines of about two dozen characters each, far over the 5000 budget.
  for (int i = 0; i < 1000; ++i) many.push_back({QStringLiteral("Ann"), QStringLiteral("line number %1 of the day").arg(i)});
  const QStringList shown = KeepScrub::spread(many, 5000).split(QLatin1Char('\n'));
  std::vector<QStringList> runs(1);
  for (const QString& l : shown) {
    if (l == QLatin1String("..."))
      runs.emplace_back();
    else
      runs.back() << l;
  }
  ASSERT_EQ(runs.size(), 5u);
  for (int g = 0; g < 5; ++g) {
    ASSERT_FALSE(runs[g].isEmpty());
    // Run g starts at index g*200 and shows its whole-conversation number g*200+1, not a number
    // within the sample.
    EXPECT_TRUE(runs[g].front().startsWith(QStringLiteral("%1. Ann: line number %2 ").arg(g * 200 + 1).arg(g * 200)))
        << runs[g].front().toStdString();
    // Each run fills most of a fifth of the budget, between 900 and 1000 characters.
    EXPECT_LE(runs[g].join(QLatin1Char('\n')).size(), 1000);
    EXPECT_GT(runs[g].join(QLatin1Char('\n')).size(), 900);
  }

  const std::vector<Line> few = Talk::said({"one", "two"});
  // Lines that fit are shown whole, numbered from 1, with no ellipsis.
  EXPECT_EQ(KeepScrub::spread(few, 5000), QStringLiteral("1. You: one\n2. You: two"));
  // Numbering starts at the first index plus one, 41 for index 40.
  EXPECT_TRUE(KeepScrub::numbered(many, 40, 80, 3600).startsWith(QStringLiteral("41. Ann: line number 40 ")));

  // A family emoji is one character as the owner sees it, eleven UTF-16 units.
  const std::vector<Line> emoji{{QStringLiteral("A"), QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7")},
                                {QStringLiteral("B"), QStringLiteral("x")}};
  // "1. A: " takes six and the emoji one, so a budget of 7 fits the first line exactly; at 6
  // nothing fits, since a line that does not fit whole is left out, not cut.
  EXPECT_EQ(KeepScrub::numbered(emoji, 0, 2, 7), QStringLiteral("1. A: ") + emoji[0].text);
  EXPECT_EQ(KeepScrub::numbered(emoji, 0, 2, 15).count(QLatin1Char('\n')), 1);  // 7 + 1 + 7
  EXPECT_EQ(KeepScrub::numbered(emoji, 0, 2, 14).count(QLatin1Char('\n')), 0);
  EXPECT_EQ(KeepScrub::numbered(emoji, 0, 2, 6), QString());
}

TEST(KeepScrubReview, FinishKeepsOnlyTheOwnersWordsUnderAConfidentialSpan) {
  const Judgment keep{Verdict::keep, Verdict::keep, QStringLiteral("work"), QStringLiteral("a plan"), {}, 80,
                      QStringLiteral("model")};
  struct Case {
    const char* what;
    std::vector<Line> lines;
    Judgment judgment;
    bool confidential;
    Verdict verdict, lean;
    std::vector<int> privateLines;
    bool moreThanHalf;
  };
  const Line theirs{QStringLiteral("Dana"), QStringLiteral("Between us, our CFO is leaving.")};
  Judgment twoOfThree = keep;
  twoOfThree.privateLines = {0, 2};
  Judgment oneOfTwo = keep;
  oneOfTwo.privateLines = {1};
  // Under a confidential span every line not spoken by the owner becomes private; the owner
  // matches as You, as a longer name opening with the owner's, and in any case, but Samantha is
  // someone else. Otherwise the given private lines stay: more than half (2 of 3) makes the
  // verdict unsure with lean keep_scrubbed, while exactly half (1 of 2) stays keep_scrubbed.
  const Case cases[] = {
      {"owner by name", {{QStringLiteral("Sam Rivera"), QStringLiteral("My takeaway is X.")}, theirs}, keep, true,
       Verdict::keep_scrubbed, Verdict::keep_scrubbed, {1}, false},
      {"owner as You", {{QStringLiteral("You"), QStringLiteral("My takeaway is X.")}, theirs}, keep, true,
       Verdict::keep_scrubbed, Verdict::keep_scrubbed, {1}, false},
      {"a longer name is someone else",
       {{QStringLiteral("Samantha"), QStringLiteral("My takeaway is X.")}, {QStringLiteral("sam"), QStringLiteral("Yes.")}},
       keep, true, Verdict::keep_scrubbed, Verdict::keep_scrubbed, {0}, false},
      {"two of three private", Talk::said({"a", "b", "c"}), twoOfThree, false, Verdict::unsure, Verdict::keep_scrubbed,
       {0, 2}, true},
      {"one of two private", Talk::said({"a", "b"}), oneOfTwo, false, Verdict::keep_scrubbed, Verdict::keep_scrubbed, {1},
       false},
  };
  for (const Case& c : cases) {
    const Judgment j = KeepScrub::finish(c.judgment, c.lines, c.confidential, QStringLiteral("Sam"), false);
    EXPECT_EQ(j.verdict, c.verdict) << c.what;
    EXPECT_EQ(j.lean, c.lean) << c.what;
    EXPECT_EQ(j.privateLines, c.privateLines) << c.what;
    EXPECT_EQ(j.reason.endsWith(QStringLiteral("; more than half of it is a risk to keep")), c.moreThanHalf) << c.what;
  }
  const Judgment drop{Verdict::drop, Verdict::drop, QStringLiteral("noise"), QStringLiteral("x"), {}, 80,
                      QStringLiteral("rules")};
  // A drop is returned unchanged even under a confidential span.
  EXPECT_EQ(KeepScrub::finish(drop, {theirs}, true, QStringLiteral("Sam"), false), drop);
}

TEST(KeepScrubReview, TheModelsReadIsReconciledWithTheRules) {
  struct Case {
    const char* what;
    std::vector<Line> lines;
    QString read;
    Verdict verdict, lean;
    const char* reasonEnd;
    int leastConfidence;
  };
  // A model keep over fragments leans drop; a model drop of work leans drop when called chatter
  // but keep when called family; a keep whose kind is small talk, in any case, is read as a drop.
  // Agreement gives the shared verdict, and a shared drop is at least 75 sure though the model
  // said 40.
  const Case cases[] = {
      {"model keeps fragments", fragmentTalk, readAnswer("work", true, 90, "a plan"), Verdict::unsure, Verdict::drop,
       "; but it is mostly fragments", 0},
      {"both drop", fragmentTalk, readAnswer("chatter", false, 40, "nothing"), Verdict::drop, Verdict::drop, "nothing",
       75},
      {"model drops work as chatter", Talk::work(), readAnswer("chatter", false, 70, "idle"), Verdict::unsure,
       Verdict::drop, "; but it reads like people talking", 0},
      {"model drops work as family", Talk::work(), readAnswer("family", false, 70, "home"), Verdict::unsure,
       Verdict::keep, "; but it reads like people talking", 0},
      {"a keep of small talk is a drop", Talk::work(), readAnswer("Small Talk", true, 70, "idle"), Verdict::unsure,
       Verdict::drop, "; but it reads like people talking", 0},
      {"both keep", Talk::work(), readAnswer("work", true, 90, "a plan"), Verdict::keep, Verdict::keep, "a plan", 90},
  };
  for (const Case& c : cases) {
    ScriptedModel model;
    model.read = c.read;
    const Judgment j = KeepScrub::judge(c.lines, false, sam, &model.fake);
    EXPECT_EQ(j.verdict, c.verdict) << c.what;
    EXPECT_EQ(j.lean, c.lean) << c.what;
    EXPECT_EQ(j.by, QStringLiteral("model")) << c.what;
    EXPECT_TRUE(j.reason.endsWith(QString::fromUtf8(c.reasonEnd))) << c.what << ": " << j.reason.toStdString();
    EXPECT_GE(j.confidence, c.leastConfidence) << c.what;
    // The first request, the read, is greedy in every case.
    EXPECT_TRUE(model.fake.requests().front().greedy) << c.what;
  }
}

TEST(KeepScrubReview, RiskListsAreAskedPerWindowAndEachListedLineCheckedOnce) {
  std::vector<Line> long45;
  // Forty-five lines from the seven work texts, with speakers P0 to P44 so each speaker shows its
  // index.
  for (int i = 0; i < 45; ++i) long45.push_back({QStringLiteral("P%1").arg(i), Talk::work()[static_cast<size_t>(i % 7)].text});
  ScriptedModel model;
  // Listed numbers are 1-based as in the prompts: 0 and 99 name no line, 3 is listed twice, and 44
  // lies outside the first window.
  model.remove = std::vector<int>{0, 3, 3, 44, 99};
  model.line = [](const QString& prompt) {
    // Line 3 gives a credential; line 44 is private but of category none.
    return std::optional<QString>(prompt.contains(QStringLiteral(">> P2: "))
                                      ? QStringLiteral(R"({"isPrivate":true,"category":"Credential"})")
                                      : QStringLiteral(R"({"isPrivate":true,"category":"none"})"));
  };
  const Judgment j = KeepScrub::judge(long45, false, sam, &model.fake);
  const auto lists = model.asked("GuidedPrivate");
  // Windows of 40: the first prompt numbers from 1, the second from 41 and holds the last five
  // lines.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(lists[0].prompt.startsWith(QStringLiteral("1. P0: ")));
  EXPECT_TRUE(lists[1].prompt.startsWith(QStringLiteral("41. P40: ")));
  EXPECT_EQ(lists[1].prompt.count(QLatin1Char('\n')), 4);
  // Window one asks about line 3 once; window two about 44 (in it) only.
  const auto checks = model.asked("GuidedLine");
  ASSERT_EQ(checks.size(), 2u);
  // A check marks its line with >> under a fixed question; here it shows two unnumbered, indented
  // lines before and one after.
  EXPECT_EQ(checks[0].prompt, QStringLiteral("Is the line marked >> a risk to keep?\n   P0: ") + long45[0].text +
                                  QStringLiteral("\n   P1: ") + long45[1].text + QStringLiteral("\n>> P2: ") +
                                  long45[2].text + QStringLiteral("\n   P3: ") + long45[3].text);
  EXPECT_TRUE(checks[1].prompt.endsWith(QStringLiteral("\n>> P43: ") + long45[43].text + QStringLiteral("\n   P44: ") +
                                        long45[44].text));
  // Only index 2 is private: its check says Credential, the category's case ignored, while index
  // 43 is marked private but of category none, which does not count.
  EXPECT_EQ(j.verdict, Verdict::keep_scrubbed);
  EXPECT_EQ(j.privateLines, (std::vector<int>{2}));

  // A failed risk list falls back to plain text; a failed check adds nothing.
  ScriptedModel text;
  text.remove.reset();
  text.textRemove = QStringLiteral("REMOVE: 2, 5");
  text.line = [](const QString& prompt) {
    return prompt.contains(QStringLiteral(">> You: ") + Talk::work()[1].text)
               ? std::optional<QString>(QStringLiteral(R"({"isPrivate":true,"category":"admission"})"))
               : std::nullopt;
  };
  EXPECT_EQ(KeepScrub::judge(Talk::work(), false, sam, &text.fake).privateLines, (std::vector<int>{1}));
  EXPECT_EQ(text.asked("GuidedLine").size(), 2u);
}

TEST(KeepScrubReview, AFailedReadFallsBackToTextThenToTheRules) {
  ScriptedModel text;
  text.read.reset();
  // The schema read fails; the plain-text read is parsed, and its reason and confidence are kept,
  // still credited to the model.
  text.textRead = QStringLiteral("KEEP\nKIND: work\nSURE: 85\nWHY: a client plan");
  Judgment j = KeepScrub::judge(Talk::work(), false, sam, &text.fake);
  EXPECT_EQ(j.by, QStringLiteral("model"));
  EXPECT_EQ(j.reason, QStringLiteral("a client plan"));
  EXPECT_EQ(j.confidence, 85);

  // The rules' judgment passed through finish, which the fallback results are compared with.
  const Judgment rules = KeepScrub::finish(KeepScrub::rules(Talk::work(), false), Talk::work(), false, sam.owner, false);
  // With no text answer or one that does not parse, the judgment equals the rules' plus a reason
  // suffix, after only two requests.
  for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(QStringLiteral("I cannot help with that"))}) {
    ScriptedModel none;
    none.read.reset();
    none.textRead = answer;
    j = KeepScrub::judge(Talk::work(), false, sam, &none.fake);
    Judgment expected = rules;
    expected.reason += QStringLiteral("; the on-device model gave no usable answer");
    EXPECT_EQ(j, expected);
    EXPECT_EQ(none.fake.requests().size(), 2u);
  }

  ScriptedModel off;
  off.fake.isAvailable = false;
  // An unavailable model or none at all gives the rules' judgment without the suffix, and the
  // unavailable one is sent nothing.
  EXPECT_EQ(KeepScrub::judge(Talk::work(), false, sam, &off.fake), rules);
  EXPECT_TRUE(off.fake.requests().empty());
  EXPECT_EQ(KeepScrub::judge(Talk::work(), false, sam, nullptr), rules);
}

TEST(KeepScrubReview, AModelDropOfRiskyTalkStillHidesTheRiskLines) {
  ScriptedModel model;
  model.read = readAnswer("family", false, 70, "home talk");
  const std::vector<Line> lines = Talk::riskTalk();
  const Judgment j = KeepScrub::judge(lines, false, sam, &model.fake);
  EXPECT_EQ(j.verdict, Verdict::unsure);
  EXPECT_EQ(j.lean, Verdict::keep_scrubbed);
  EXPECT_EQ(j.privateLines, (std::vector<int>{10, 11}));
  const QString page = KeepScrub::render(QStringLiteral("T"), QStringLiteral("now"), lines, j);
  EXPECT_FALSE(page.contains(QStringLiteral("marlin7")));
  EXPECT_FALSE(page.contains(QStringLiteral("off the books")));
  EXPECT_TRUE(page.contains(QStringLiteral("9062")));
}

TEST(KeepScrubReview, TheLocalServerIsAskedGreedilyWithTheOwnersNameAndTheSchema) {
  const QString settingsPath = TestEnv::freshDir() + QStringLiteral("/s.json");
  // Full owner and family names in settings; the prompts are expected to use first names only.
  TestEnv::writeFile(settingsPath, R"({"ownerNames": ["Sam Rivera"], "familyNames": ["Robin Rivera", "Kit"]})");
  const UserDefaults settings(settingsPath);
  const KeepScrub::People people =
      KeepScrub::People::from(SystemUser::ownerNames(settings, QString()), SystemUser::familyNames(settings));

  std::deque<FakeChatServer::Reply> replies;
  std::mutex lock;
  // The handler runs off the test thread: it lists one model for the /models probe, serves
  // scripted replies in order, and once they run out answers an empty risk list; the mutex guards
  // the shared queue.
  FakeChatServer server([&](const FakeChatServer::Request& r) {
    if (r.path.endsWith("/models")) return FakeChatServer::Reply{200, QByteArrayLiteral("{\"data\":[{\"id\":\"m\"}]}")};
    std::lock_guard<std::mutex> g(lock);
    if (replies.empty()) return FakeChatServer::Reply{200, FakeChatServer::chat(QStringLiteral("{\"remove\":[]}"))};
    FakeChatServer::Reply reply = replies.front();
    replies.pop_front();
    return reply;
  });
  LocalServerModel model([url = server.base()] { return LocalServerModel::Config{url, QString()}; });
  auto system = [](const FakeChatServer::Request& r) {
    return r.json().value(QStringLiteral("messages")).toArray()[0].toObject().value(QStringLiteral("content")).toString();
  };

  // Judged off the main thread, as the pass does: there the model may wait on the server.
  auto judgeElsewhere = [&] {
    return std::async(std::launch::async, [&] { return KeepScrub::judge(Talk::work(), false, people, &model); }).get();
  };
  replies.push_back({200, FakeChatServer::chat(readAnswer("work", true, 88, "a plan"))});
  Judgment j = judgeElsewhere();
  EXPECT_EQ(j.verdict, Verdict::keep);
  std::vector<FakeChatServer::Request> chats = server.chats();
  ASSERT_EQ(chats.size(), 2u);  // the read, the one window's risk list
  const QJsonObject read = chats[0].json();
  // The read's system prompt names the owner by first name.
  EXPECT_TRUE(system(chats[0]).contains(QStringLiteral("a business owner, Sam, at home")));
  // Temperature 0 is the greedy setting, and the user message opens with the numbered transcript.
  EXPECT_EQ(read.value(QStringLiteral("temperature")).toInt(-1), 0);
  EXPECT_TRUE(read.value(QStringLiteral("messages")).toArray()[1].toObject().value(QStringLiteral("content")).toString().startsWith(
      QStringLiteral("Transcript:\n1. You: ")));
  // The schema sent in response_format describes sure and bounds it to 0-100.
  const QJsonObject sure = read.value(QStringLiteral("response_format"))
                               .toObject()
                               .value(QStringLiteral("json_schema"))
                               .toObject()
                               .value(QStringLiteral("schema"))
                               .toObject()
                               .value(QStringLiteral("properties"))
                               .toObject()
                               .value(QStringLiteral("sure"))
                               .toObject();
  EXPECT_EQ(sure.value(QStringLiteral("description")).toString(),
            QStringLiteral("How sure you are of your keep-or-drop answer, from 0 to 100"));
  EXPECT_EQ(sure.value(QStringLiteral("minimum")).toInt(-1), 0);
  EXPECT_EQ(sure.value(QStringLiteral("maximum")).toInt(-1), 100);
  // The risk-list prompt names the owner and both family members by first name.
  EXPECT_TRUE(system(chats[1]).contains(QStringLiteral("could put Sam, Robin, Kit or their family at legal")));

  // A server error, then an answer off the schema: each read falls back to plain text.
  for (const FakeChatServer::Reply& first :
       {FakeChatServer::Reply{500, QByteArrayLiteral("{}")},
        FakeChatServer::Reply{200, FakeChatServer::chat(readAnswer("work", true, 150, "too sure"))}}) {
    const size_t before = server.chats().size();
    // Each run queues the failing first reply, then a plain-text drop as chatter.
    replies = {first, {200, FakeChatServer::chat(QStringLiteral("DROP\nKIND: chatter\nSURE: 70\nWHY: idle"))}};
    j = judgeElsewhere();
    chats = server.chats();
    // Two new chats per run, the last being the retry, sent without response_format and with
    // readFormat() ending its system prompt.
    ASSERT_EQ(chats.size(), before + 2);
    const QJsonObject fallback = chats.back().json();
    EXPECT_FALSE(fallback.contains(QStringLiteral("response_format")));
    EXPECT_TRUE(system(chats.back()).endsWith(QStringLiteral("\n") + KeepScrub::readFormat()));
    // The text drop of work as chatter disagrees with the rules, so the verdict is unsure and the
    // model's reason gains the suffix.
    EXPECT_EQ(j.verdict, Verdict::unsure);
    EXPECT_EQ(j.reason, QStringLiteral("idle; but it reads like people talking"));
  }
}
