/*
 * Tests how yesterday's conversations are found and summarised: splitting transcript lines into
 * talks at long silences, dropping one device's echo of the same talk, choosing the primary
 * device's copy from a handoff share, fitting a long talk into a character budget, and asking the
 * model for a title, summary and other person. The fixture installs a shared context with a fake
 * model, one owner name and a device id. TearDown clears that context and the confidential root,
 * so no test inherits another's state. Model calls run on a second thread through elsewhere().
 */
#include "dayrecord/Confidential.h"
#include "docs/DocContext.h"
#include "docs/YesterdayBuilder.h"
#include "handoff/HandoffLedger.h"
#include "platform/model/FakeLanguageModel.h"
#include "platform/model/LocalServerModel.h"
#include "support/FakeChatServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QJsonDocument>
#include <future>
#include <gtest/gtest.h>

using namespace YesterdayBuilder;

namespace {
// Null speaker or source pointers become empty optionals.
DayLine line(double t, const char* text, const char* who = nullptr, const char* src = nullptr) {
  return {t, QString::fromUtf8(text), who ? std::optional<QString>(QString::fromUtf8(who)) : std::nullopt,
          src ? std::optional<QString>(QString::fromUtf8(src)) : std::nullopt};
}

// Every line is stamped at the talk's start, since only the span and the texts matter to the echo
// tests.
DayConversation talk(double from, double to, std::initializer_list<const char*> texts) {
  DayConversation c{from, from, to, {}, QString(), QString(), false};
  for (const char* text : texts) c.lines.push_back(line(from, text));
  return c;
}

std::vector<double> starts(const std::vector<DayConversation>& convs) {
  std::vector<double> out;
  for (const auto& c : convs) out.push_back(c.from);
  return out;
}

// Runs f on a new thread and waits for it, so anything captured by reference stays valid.
template <typename F>
auto elsewhere(F f) {
  return std::async(std::launch::async, std::move(f)).get();
}

class Yesterday : public ::testing::Test {
 protected:
  void SetUp() override {
    ConversationDocs::Context c;
    c.model = model;
    c.ownerNames = [] { return QStringList{QStringLiteral("First")}; };
    c.deviceID = [] { return QStringLiteral("mac-test"); };
    ConversationDocs::setContext(c);
  }
  void TearDown() override {
    ConversationDocs::setContext({});
    Confidential::setRoot(QString());
  }
  std::shared_ptr<FakeLanguageModel> model = std::make_shared<FakeLanguageModel>();
};
}  // namespace

TEST(YesterdaySplit, StretchesEndAtSilencesOver480Seconds) {
  std::vector<DayLine> lines;
  // Gaps of 670 s and 1280 s both exceed 480, giving stretches of 4, 3 and 2 lines; only two talks
  // come back, so the two-line stretch is dropped.
  for (double t : {0, 10, 20, 30, 700, 710, 720, 2000, 2010}) lines.push_back(line(1800000000 + t, "x"));
  const auto convs = split(lines);
  ASSERT_EQ(convs.size(), 2u);
  EXPECT_EQ(convs[0].lines.size(), 4u);
  EXPECT_EQ(convs[1].lines.size(), 3u);
  EXPECT_EQ(convs[1].id, 1800000700.0);
  EXPECT_EQ(convs[1].to, 1800000720.0);

  // A gap of exactly 480 s does not split, and in the next case the leading two-line stretch
  // before the 480.5 s gap is dropped, leaving one talk.
  EXPECT_EQ(split({line(0, "a"), line(1, "b"), line(481, "c")}).size(), 1u);
  EXPECT_EQ(split({line(0, "a"), line(1, "b"), line(481.5, "c"), line(482, "d"), line(483, "e")}).size(), 1u);
  // Lines are sorted by time with ties kept in input order, and the title comes from the earliest
  // line.
  const auto same = split({line(5, "first"), line(5, "second"), line(1, "zero")});
  ASSERT_EQ(same.size(), 1u);
  EXPECT_EQ(same[0].lines[1].text, QStringLiteral("first"));
  EXPECT_EQ(same[0].lines[2].text, QStringLiteral("second"));
  EXPECT_EQ(same[0].title, QStringLiteral("zero"));
  EXPECT_EQ(split({line(0, QString(80, QLatin1Char('t')).toUtf8().constData()), line(1, "b"), line(2, "c")})[0].title.size(), 60);
}

TEST(YesterdayEchoes, OnlyTheCopyOfTheSameTalkIsDropped) {
  const DayConversation wide = talk(1000, 1600, {"sensory games texture tomorrow", "allergy dinner planning"});
  const DayConversation reordered = talk(1100, 1500, {"texture games sensory"});
  const DayConversation copy = talk(1100, 1500, {"sensory games texture"});
  const DayConversation other = talk(1100, 1500, {"shower supplies battery"});
  // Reordered words count as a different talk, so only the copy with the same words in the same
  // order is dropped; with nothing to compare against, the copy stays.
  EXPECT_EQ(dropEchoes({reordered}, {wide}).size(), 1u);
  const auto kept = dropEchoes({other, copy}, {wide});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].lines[0].text, QStringLiteral("shower supplies battery"));
  EXPECT_EQ(dropEchoes({copy}, {}).size(), 1u);

  // These share functions make this computer primary over any whole span (1.0) or never (0.0).
  const auto always = [](double, double) { return 1.0; };
  const auto never = [](double, double) { return 0.0; };
  struct Case {
    const char* name;
    DayConversation mine, phone;
    Share share;
    size_t mineKept, phoneKept;
  };
  // When this computer is primary its copy wins unless the phone's copy spans more, and talks with
  // different words are both kept.
  const Case cases[] = {
      {"this computer primary", wide, copy, always, 1, 0},
      {"the phone primary", copy, wide, never, 0, 1},
      {"the phone's copy runs past this computer's", copy, wide, always, 0, 1},
      {"different talk", wide, other, always, 1, 1},
  };
  for (const Case& c : cases) {
    const auto [mine, phone] = preferPrimary({c.mine}, {c.phone}, c.share);
    EXPECT_EQ(mine.size(), c.mineKept) << c.name;
    EXPECT_EQ(phone.size(), c.phoneKept) << c.name;
  }
}

TEST(YesterdayFit, SpreadsALongTalkOverItsWholeLength) {
  TestEnv::ScopedZone zone("UTC");
  std::vector<DayLine> lines;
  for (int i = 0; i < 600; ++i)
    lines.push_back({1800000000.0 + i * 10, QStringLiteral("sentence number %1 of a long conversation here").arg(i), std::nullopt, std::nullopt});
  // The 600 lines far exceed 6000 characters, so six pieces from across the talk are joined by
  // five ellipsis lines and stay within 6200 characters.
  const QString spread = DayLine::fitSpread(lines, 6000, 6);
  EXPECT_LE(spread.size(), 6200);
  EXPECT_TRUE(spread.contains(QStringLiteral("number 0 ")));
  EXPECT_TRUE(spread.contains(QStringLiteral("number 500 ")));
  EXPECT_EQ(spread.count(QStringLiteral("\n...\n")), 5);

  const std::vector<DayLine> five(lines.begin(), lines.begin() + 5);
  // Five short lines fit whole, one per row, each led by its time.
  EXPECT_EQ(DayLine::fitSpread(five, 6000, 6).split(QLatin1Char('\n')).size(), 5);
  EXPECT_TRUE(DayLine::fitSpread(five, 6000, 6).startsWith(QStringLiteral("[8am] sentence number 0 ")));

  const std::vector<DayLine> one{{1800000000, QString(9000, QLatin1Char('w')), std::nullopt, std::nullopt}};
  // A single line longer than the budget is cut to 600 / 6 = 100 characters, its time prefix
  // included.
  EXPECT_EQ(DayLine::fitSpread(one, 600, 6), (QStringLiteral("[8am] ") + QString(9000, QLatin1Char('w'))).left(100));
}

TEST(YesterdayGist, InstructionsAndTheOtherPerson) {
  // The warning against attributing speech to the owner appears only when no line is labelled You.
  EXPECT_TRUE(gistInstructions(QStringLiteral("First"), {line(0, "hello", "Pat")}).contains(QStringLiteral("never write that First said")));
  EXPECT_FALSE(gistInstructions(QStringLiteral("First"), {line(0, "hello", "Pat"), line(1, "hi", "You")}).contains(QStringLiteral("never write that")));

  const std::vector<DayLine> said{line(0, "hi, this is Pat from Northwind")};
  // A name is kept, trimmed, only when its words were said; an unsaid name, an initial or a longer
  // form of a said name gives empty.
  const std::pair<const char*, const char*> cases[] = {
      {"Pat, Northwind", "Pat, Northwind"}, {"  Pat  ", "Pat"}, {"Lee, Contoso", ""}, {"P. Rivera", ""},
      {"Northwind", "Northwind"},           {"", ""},           {"Patrick", ""},
  };
  for (const auto& [who, kept] : cases)
    EXPECT_EQ(verifiedWho(QString::fromUtf8(who), said, QStringLiteral("First")), QString::fromUtf8(kept)) << who;
  // The owner's own name is refused as the other person even when it was said.
  EXPECT_EQ(verifiedWho(QStringLiteral("First"), {line(0, "First here")}, QStringLiteral("First")), QString());
}

TEST_F(Yesterday, GistAsksTheModelOnlyWhenItMay) {
  const DayConversation c{1800000000, 1800000000, 1800000300, {line(1800000000, "hi, this is Pat from Northwind", "Pat"),
                                                               line(1800000100, "we sign on Friday", "You")}, QString(), QString(), false};
  model->reply = [](const ModelRequest&) {
    return ModelReply::answer(QStringLiteral(R"({"title":"Signing with Northwind","summary":"A. B.","who":"Pat, Northwind"})"));
  };
  // One request, with the instructions built for these lines, yields the title and the other
  // person.
  const auto g = elsewhere([&] { return gistWho(c, {}); });
  ASSERT_TRUE(g);
  EXPECT_EQ(g->title, QStringLiteral("Signing with Northwind"));
  EXPECT_EQ(g->who, QStringLiteral("Pat, Northwind"));
  ASSERT_EQ(model->requests().size(), 1u);
  EXPECT_EQ(model->requests()[0].instructions, gistInstructions(QStringLiteral("First"), c.lines));
  EXPECT_EQ(elsewhere([&] { return gist(c); })->second, QStringLiteral("A. B."));

  // A long outline leaves the spread at least 4500 characters.
  std::vector<DayLine> many;
  for (int i = 0; i < 400; ++i) many.push_back(line(1800000000 + i, "a fairly long line of the conversation about many things"));
  const DayConversation longTalk{1800000000, 1800000000, 1800000400, many, QString(), QString(), false};
  elsewhere([&] { return gistWho(longTalk, {QString(2000, QLatin1Char('o'))}); });
  const QString prompt = model->requests().back().prompt;
  EXPECT_TRUE(prompt.startsWith(QStringLiteral("Topics, in order: ")));
  // The prompt minus its fixed lead and the 2000-character outline is the spread: at most 4500
  // plus five 5-character separators, and more than 4000.
  EXPECT_LE(prompt.size() - (QStringLiteral("Topics, in order: \n\n").size() + 2000), 4500 + 5 * 5);
  EXPECT_GT(prompt.size() - (QStringLiteral("Topics, in order: \n\n").size() + 2000), 4000);

  // A reply without who is refused.
  model->reply = [](const ModelRequest&) { return ModelReply::answer(QStringLiteral(R"({"title":"T","summary":"S"})")); };
  EXPECT_FALSE(elsewhere([&] { return gistWho(c, {}); }));

  const size_t asked = model->requests().size();
  const QString root = TestEnv::freshDir(QStringLiteral("rec"));
  QDir().mkpath(root + QStringLiteral("/Transcripts"));
  // A confidential span 150 to 200 s into the talk stops the gist before any request.
  TestEnv::writeFile(Confidential::path(root), "{\"from\":1800000150,\"to\":1800000200}\n");
  Confidential::setRoot(root);
  EXPECT_FALSE(elsewhere([&] { return gistWho(c, {}); }));
  // Emptying the confidential file lifts that block, but an unavailable model still gives nothing,
  // and neither case sent a request.
  TestEnv::writeFile(Confidential::path(root), "");
  model->isAvailable = false;
  EXPECT_FALSE(elsewhere([&] { return gistWho(c, {}); }));
  EXPECT_EQ(model->requests().size(), asked);
}

TEST_F(Yesterday, GistOverTheWire) {
  FakeChatServer server(FakeChatServer::answering(QStringLiteral(R"({"title":"T","summary":"S","who":""})")));
  ConversationDocs::Context ctx = ConversationDocs::context();
  // The local-server model is pointed at the fake chat server, so the HTTP body it sends can be
  // inspected.
  ctx.model = std::make_shared<LocalServerModel>([&server] { return LocalServerModel::Config{server.base(), QString()}; });
  ConversationDocs::setContext(ctx);
  TestEnv::ScopedZone zone("UTC");
  const DayConversation c{1800000000, 1800000000, 1800000100, {line(1800000000, "hello there", "Pat"), line(1800000060, "fine", "You")},
                          QString(), QString(), false};
  ASSERT_TRUE(elsewhere([&] { return gistWho(c, {QStringLiteral("lease")}); }));
  ASSERT_EQ(server.chats().size(), 1u);
  const QJsonObject body = server.chats()[0].json();
  const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
  EXPECT_EQ(messages[0].toObject().value(QStringLiteral("content")).toString(), gistInstructions(QStringLiteral("First"), c.lines));
  // The user message is the topics line, a blank line, then each line with its time.
  EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(),
            QStringLiteral("Topics, in order: lease\n\n[8am] hello there\n[8:01am] fine"));
  const QJsonObject schema =
      body.value(QStringLiteral("response_format")).toObject().value(QStringLiteral("json_schema")).toObject().value(QStringLiteral("schema")).toObject();
  EXPECT_EQ(schema.value(QStringLiteral("required")).toArray(),
            QJsonArray({QStringLiteral("title"), QStringLiteral("summary"), QStringLiteral("who")}));
  // Checks the raw body for title as the first property, which the parsed QJsonObject cannot show
  // because it keeps its keys sorted.
  EXPECT_TRUE(server.chats()[0].body.contains("\"properties\":{\"title\":"));
}

// A day heard by both devices: this computer was primary until noon.
TEST_F(Yesterday, ReadsTheDayFromBothDevicesOnce) {
  TestEnv::ScopedZone zone("UTC");
  const QString root = TestEnv::freshDir(QStringLiteral("rec"));
  QDir().mkpath(root + QStringLiteral("/Transcripts"));
  QDir().mkpath(root + QStringLiteral("/Meetings"));
  const double day = 1800057600;  // 2027-01-16 00:00 UTC
  QByteArray lines;
  auto add = [&lines](double t, const char* text, const char* src) {
    QJsonObject o{{QStringLiteral("t"), t}, {QStringLiteral("text"), QString::fromUtf8(text)}};
    if (src) o.insert(QStringLiteral("src"), QString::fromUtf8(src));
    lines += QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
  };
  // 9:00 both devices heard the budget talk; 10:00 only this computer; 15:00 both again; 16:00 only the phone.
  for (const char* src : {static_cast<const char*>(nullptr), "iphone"})
    for (int i = 0; i < 4; ++i) add(day + 9 * 3600 + i * 30, "the quarterly budget review needs another careful pass", src);
  for (int i = 0; i < 3; ++i) add(day + 10 * 3600 + i * 30, "lunch order for the whole team arrives soon", nullptr);
  for (const char* src : {static_cast<const char*>(nullptr), "iphone"})
    for (int i = 0; i < 3; ++i) add(day + 15 * 3600 + i * 30, "planning the garden fence with neighbours today", src);
  for (int i = 0; i < 3; ++i) add(day + 16 * 3600 + i * 30, "walking home through the market square", "iphone");
  TestEnv::writeFile(root + QStringLiteral("/Transcripts/2027-01-16.jsonl"), lines);
  const QString ledger = QStringLiteral(
      "{\"t\":%1,\"device\":\"mac-test\",\"kind\":\"mac\",\"name\":\"This\",\"why\":\"at the Mac\"}\n"
      "{\"t\":%2,\"device\":\"phone-1\",\"kind\":\"phone\",\"name\":\"Phone\",\"why\":\"away\"}\n")
                             .arg(day)
                             .arg(day + 12 * 3600);

  auto sources = [](const std::vector<DayConversation>& convs) {
    QStringList out;
    // A line with any src counts as the phone's; rows without src are this computer's.
    for (const auto& c : convs) out << (c.lines[0].src ? QStringLiteral("phone") : QStringLiteral("this"));
    return out;
  };
  // Without a ledger the phone's copy of shared talk stays.
  EXPECT_EQ(sources(read(QStringLiteral("2027-01-16"), root)), (QStringList{"phone", "this", "phone", "phone"}));

  // The ledger makes this computer primary from the day's start and the phone from noon, so the
  // shared morning talk now keeps this computer's copy and the shared afternoon talk keeps the
  // phone's.
  TestEnv::writeFile(root + QStringLiteral("/Transcripts/handoff.jsonl"), ledger.toUtf8());
  const auto convs = read(QStringLiteral("2027-01-16"), root);
  EXPECT_EQ(sources(convs), (QStringList{"this", "this", "phone", "phone"}));
  EXPECT_EQ(starts(convs), (std::vector<double>{day + 9 * 3600, day + 10 * 3600, day + 15 * 3600, day + 16 * 3600}));
  EXPECT_FALSE(std::any_of(convs.begin(), convs.end(), [](const DayConversation& c) { return c.kept; }));

  // Rewrites the keep index with the given spans, bounds as whole-second strings, and reads the
  // day again.
  auto keep = [&](std::initializer_list<std::pair<double, double>> spans) {
    QByteArray rows;
    for (const auto& [from, to] : spans)
      rows += QStringLiteral("{\"from\":\"%1\",\"to\":\"%2\"}\n").arg(static_cast<qint64>(from)).arg(static_cast<qint64>(to)).toUtf8();
    TestEnv::writeFile(root + QStringLiteral("/Meetings/index.jsonl"), rows);
    return read(QStringLiteral("2027-01-16"), root);
  };
  const double budget = day + 9 * 3600;  // its talk runs 90 s
  // The budget talk's lines at 0, 30, 60 and 90 s span 90 s; 72 s of keep (80 %) marks it kept,
  // and 71 s does not.
  EXPECT_TRUE(keep({{budget - 10, budget + 72}})[0].kept);
  EXPECT_FALSE(keep({{budget, budget + 71}})[0].kept);
  // Two keeps over the same 40 % are 40 %, not 80 %.
  EXPECT_FALSE(keep({{budget, budget + 36}, {budget, budget + 36}})[0].kept);
  // Overlapping keeps are merged: 0 to 40 and 30 to 90 together cover the whole 90 s.
  EXPECT_TRUE(keep({{budget, budget + 40}, {budget + 30, budget + 90}})[0].kept);
  // The malformed row is skipped, and a span far from the talk keeps nothing.
  TestEnv::writeFile(root + QStringLiteral("/Meetings/index.jsonl"), "{\"from\":\"1\",\"to\":\"2\"}\nnot json\n");
  EXPECT_FALSE(read(QStringLiteral("2027-01-16"), root)[0].kept);

  // The ledger's share of a span.
  const std::vector<HandoffRow> rows{{100, "mac-a", "mac", "", ""}, {200, "ph-a", "phone", "", ""}, {500, "", "", "", ""},
                                     {800, "mac-a", "mac", "", ""}};
  // mac-a holds 100 to 200 of the span 100 to 300, a share of 0.5.
  EXPECT_NEAR(HandoffLedger::share(QStringLiteral("mac-a"), 100, 300, rows), 0.5, 0.001);
  EXPECT_EQ(HandoffLedger::share(QStringLiteral("mac-a"), 850, 950, rows), 1.0);
  EXPECT_EQ(HandoffLedger::share(QStringLiteral("mac-a"), 250, 450, rows), 0.0);
  // Before the first row no device holds the span, and a zero-length span gives 0.
  EXPECT_EQ(HandoffLedger::share(QStringLiteral("mac-a"), 0, 50, rows), 0.0);
  EXPECT_EQ(HandoffLedger::share(QStringLiteral("mac-a"), 300, 300, rows), 0.0);
}
