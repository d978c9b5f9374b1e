// The Remember model read against a real HTTP exchange with a fake
// OpenAI-compatible server on loopback.
#include "dayrecord/DayMemory.h"
#include "dayrecord/RememberModel.h"
#include "platform/log/FakeLogSink.h"
#include "platform/model/LocalServerModel.h"
#include "support/FakeChatServer.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <future>

namespace {
using Items = std::optional<std::vector<RememberItem>>;

// Builds a compact `{"items":[{"kind":..,"text":..}]}` body, which the fake server sends back as
// the model's answer.
QString itemsJson(std::initializer_list<std::pair<const char*, const char*>> items) {
  QJsonArray array;
  for (const auto& [kind, text] : items)
    array.append(QJsonObject{{QStringLiteral("kind"), QString::fromUtf8(kind)}, {QStringLiteral("text"), QString::fromUtf8(text)}});
  return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("items"), array}}).toJson(QJsonDocument::Compact));
}

// The user message is entry 1 of "messages", and the system message is entry 0.
QString userMessage(const FakeChatServer::Request& r) {
  return r.json().value(QStringLiteral("messages")).toArray().at(1).toObject().value(QStringLiteral("content")).toString();
}
QString systemMessage(const FakeChatServer::Request& r) {
  return r.json().value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("content")).toString();
}

// A batch text of `lines` lines, `chars` characters in all.
QString batchOf(int lines, int chars) {
  QStringList out;
  // Each line gets `chars/lines - 1` characters, leaving one for its newline, and 'y' characters
  // pad the end to exactly `chars`. For batchOf(60, 6000) that is 60 lines of 99 characters plus
  // 59 newlines, which makes 5999, then one 'y'.
  const int each = chars / lines - 1;
  for (int i = 0; i < lines; ++i) out << QStringLiteral("[2pm] %1").arg(i, 4, 10, QLatin1Char('0')).leftJustified(each, QLatin1Char('x'));
  QString text = out.join(QLatin1Char('\n'));
  return text + QString(chars - text.size(), QLatin1Char('y'));
}

class RememberModelTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLog::setSink(&log); }
  void TearDown() override { AppLog::setSink(nullptr); }
  // The read runs off the main thread, as the pass runs it.
  Items read(const QString& batch, const QStringList& noted = {}, const QString& owner = QStringLiteral("Dorian")) {
    // `extract` runs on a std::async thread, and the caller blocks on `get()` for its result.
    return std::async(std::launch::async, [&] { return RememberModel::extract(model, batch, noted, owner, 0); }).get();
  }
  QStringList logged(const char* part) const { return log.lines().filter(QString::fromUtf8(part)); }

  FakeLogSink log;
  FakeChatServer server;
  // The model reads its config lazily from the fake server's base URL, with an empty second field.
  LocalServerModel model{[this] { return LocalServerModel::Config{server.base(), QString()}; }};
};
}  // namespace

TEST_F(RememberModelTest, TheRequestCarriesInstructionsPromptAndSchema) {
  server.setHandler(FakeChatServer::answering(itemsJson({{"todo", "Send the floor plan tonight"}})));
  const QString batch = QStringLiteral("[2:11pm] I'll send them the floor plan tonight.");
  const Items items = read(batch);
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<RememberItem>{{QStringLiteral("todo"), QStringLiteral("Send the floor plan tonight")}}));

  ASSERT_EQ(server.chats().size(), 1u);
  const auto sent = server.chats()[0];
  EXPECT_EQ(systemMessage(sent), RememberModel::instructions(QStringLiteral("Dorian")));
  // The owner's name appears four times in the instructions.
  EXPECT_EQ(systemMessage(sent).count(QStringLiteral("Dorian")), 4);
  // With nothing noted, the prompt says "(none)" under the noted heading.
  EXPECT_EQ(userMessage(sent), QStringLiteral("Already noted today:\n(none)\n\nTranscript:\n") + batch);
  const QJsonObject schema = sent.json()
                                 .value(QStringLiteral("response_format")).toObject()
                                 .value(QStringLiteral("json_schema")).toObject()
                                 .value(QStringLiteral("schema")).toObject();
  EXPECT_EQ(schema, RememberModel::schema());
  const QJsonObject list = schema.value(QStringLiteral("properties")).toObject().value(QStringLiteral("items")).toObject();
  // The schema caps the answer at 10 items, and each item needs both "kind" and "text".
  EXPECT_EQ(list.value(QStringLiteral("maxItems")).toInt(), 10);
  EXPECT_EQ(list.value(QStringLiteral("items")).toObject().value(QStringLiteral("required")).toArray(),
            (QJsonArray{QStringLiteral("kind"), QStringLiteral("text")}));
}

TEST_F(RememberModelTest, TheOldestNotedGoFirstButTheFilterSeesThemAll) {
  QStringList noted;
  // The 30 noted entries are each padded to 100 characters, so every one costs 103 in the prompt:
  // "- ", the text and a newline.
  for (int i = 0; i < 30; ++i) noted << QStringLiteral("noted %1 ").arg(i, 2, 10, QLatin1Char('0')).leftJustified(100, QLatin1Char('n'));
  server.setHandler(FakeChatServer::answering(
      QStringLiteral("{\"items\":[{\"kind\":\"todo\",\"text\":\"%1\"},{\"kind\":\"todo\",\"text\":\"Something new\"}]}")
          .arg(noted[0].toUpper())));
  const QString batch = batchOf(60, 6000);
  const Items items = read(batch, noted);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);  // the first noted text, though not sent, still filters
  EXPECT_EQ((*items)[0].text, QStringLiteral("Something new"));

  const QString prompt = userMessage(server.chats().at(0));
  // `mid(21)` skips "Already noted today:\n", which is 21 characters.
  const QString notedPart = prompt.section(QStringLiteral("\n\nTranscript:\n"), 0, 0).mid(21);
  EXPECT_LE(notedPart.size() + batch.size(), RememberModel::promptBudgetChars);
  // The two checks together show that the noted part drops only as many of the oldest entries as
  // it must. One more 103-character entry would go over the budget.
  EXPECT_GT(notedPart.size() + batch.size() + 103, RememberModel::promptBudgetChars) << "dropped one too many";
  EXPECT_FALSE(prompt.contains(noted[0]));
  EXPECT_TRUE(prompt.contains(QStringLiteral("- ") + noted[29]));
}

TEST_F(RememberModelTest, ALongBatchIsReadInTwoHalves) {
  int calls = 0;
  std::mutex lock;
  // The handler takes a lock around the counter, so the first and second halves get different
  // answers.
  server.setHandler([&](const FakeChatServer::Request& r) {
    // Requests to /models get an empty JSON object, and only chat requests are counted as reads.
    if (r.path.endsWith("/models")) return FakeChatServer::Reply{200, "{}"};
    std::lock_guard<std::mutex> g(lock);
    return FakeChatServer::Reply{200, FakeChatServer::chat(itemsJson({{"idea", ++calls == 1 ? "First half idea" : "Second half idea"}}))};
  });
  // 9000 characters in 200 lines is too long for one prompt. It is split by line count, 100 lines
  // each, without first trying the whole.
  const QString batch = batchOf(200, 9000);
  const Items items = read(batch, {QStringLiteral("Earlier note")});
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  const auto chats = server.chats();
  ASSERT_EQ(chats.size(), 2u);  // no request for the whole
  const QStringList lines = batch.split(QLatin1Char('\n'));
  EXPECT_EQ(userMessage(chats[0]), QStringLiteral("Already noted today:\n- Earlier note\n\nTranscript:\n") +
                                       lines.mid(0, 100).join(QLatin1Char('\n')));
  // The second half's noted list already includes what the first half found.
  EXPECT_EQ(userMessage(chats[1]), QStringLiteral("Already noted today:\n- Earlier note\n- First half idea\n\nTranscript:\n") +
                                       lines.mid(100).join(QLatin1Char('\n')));
  // One line longer than the budget gives no answer and asks nothing.
  EXPECT_FALSE(read(QString(9000, QLatin1Char('z'))));
  EXPECT_EQ(server.chats().size(), 2u);
}

TEST_F(RememberModelTest, AnOverflowHalvesTheBatch) {
  server.setHandler([](const FakeChatServer::Request& r) {
    if (r.path.endsWith("/models")) return FakeChatServer::Reply{200, "{}"};
    // The empty noted header and the transcript heading already hold 4 newlines. The 4-line batch
    // adds 3 more, making 7, so it is rejected. Each 2-line half adds 1, making 5, so it is
    // accepted.
    if (userMessage(r).count(QLatin1Char('\n')) > 5)
      return FakeChatServer::Reply{400, R"({"error":{"code":"context_length_exceeded"}})"};
    return FakeChatServer::Reply{200, FakeChatServer::chat(itemsJson({{"date", "Walkthrough Thursday at 4pm"}}))};
  });
  const Items items = read(QStringLiteral("[2pm] one\n[2pm] two\n[2pm] three\n[2pm] four"));
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 1u);  // the second half's copy is already noted
  // Three chats are sent: the whole batch, then each half.
  EXPECT_EQ(server.chats().size(), 3u);
  EXPECT_EQ(logged("batch too long"),
            QStringList{QStringLiteral("Quillon Remember: batch too long for the on-device model; reading it in two halves")});
}

TEST_F(RememberModelTest, FailuresAreLoggedAndGiveNoAnswer) {
  // An HTTP error and a 200 reply without JSON each give no answer and log one "declined" line.
  for (const FakeChatServer::Reply& reply :
       {FakeChatServer::Reply{500, "busy"}, FakeChatServer::Reply{200, FakeChatServer::chat(QStringLiteral("no JSON here"))}}) {
    server.setHandler([reply](const FakeChatServer::Request& r) {
      return r.path.endsWith("/models") ? FakeChatServer::Reply{200, "{}"} : reply;
    });
    EXPECT_FALSE(read(QStringLiteral("[2pm] I'll call the bank tomorrow")));
  }
  const QStringList lines = logged("declined");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("Quillon Remember: on-device model declined (HTTP 500); using the keyword pass"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Quillon Remember: on-device model declined (")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("); using the keyword pass")));
}

TEST_F(RememberModelTest, AnswersAreTrimmedAndFiltered) {
  // Kinds are trimmed and lower-cased, and texts are trimmed. The answer drops "task", which is
  // not a kind the model keeps, the three-letter text "abc", and a text already noted in another
  // case.
  server.setHandler(FakeChatServer::answering(itemsJson(
      {{" Todo ", "  Call the bank  "}, {"task", "Not a kind we keep"}, {"idea", "abc"}, {"\tDATE", "Lunch on Friday"},
       {"person", "already NOTED fact"}})));
  const Items items = read(QStringLiteral("[2pm] words"), {QStringLiteral("Already noted fact")});
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<RememberItem>{{QStringLiteral("todo"), QStringLiteral("Call the bank")},
                                               {QStringLiteral("date"), QStringLiteral("Lunch on Friday")}}));
  server.setHandler(FakeChatServer::answering(QStringLiteral("{\"items\":[]}")));
  // An empty list is still an answer, unlike a failure, which gives none.
  const Items none = read(QStringLiteral("[2pm] words"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(RememberModelTest, NoUsableServerMeansNoRequest) {
  // Neither an empty URL nor an address other than the fake server leads to any request reaching
  // the fake server.
  for (const char* url : {"", "http://192.0.2.7:8080/v1"}) {
    LocalServerModel off([url] { return LocalServerModel::Config{QString::fromUtf8(url), QString()}; });
    const Items items = std::async(std::launch::async, [&] {
                          return RememberModel::extract(off, QStringLiteral("[2pm] I'll call"), {});
                        }).get();
    EXPECT_FALSE(items) << url;
  }
  EXPECT_TRUE(server.requests().empty());
}
