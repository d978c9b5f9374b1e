// The local language model through a real HTTP exchange with a fake
// OpenAI-compatible server on loopback.
#include "core/Settings.h"
#include "platform/log/FakeLogSink.h"
#include "platform/model/LocalServerModel.h"
#include "support/FakeChatServer.h"
#include "support/TestEnv.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <future>

namespace {
// An object with one required "items" array of at most 2 strings and no other keys. The failure
// cases rely on it: three items or an extra key must be declined.
const QJsonObject itemsSchema{
    {QStringLiteral("type"), QStringLiteral("object")},
    {QStringLiteral("properties"),
     QJsonObject{{QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                                       {QStringLiteral("maxItems"), 2},
                                                       {QStringLiteral("items"),
                                                        QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}}}}}},
    {QStringLiteral("required"), QJsonArray{QStringLiteral("items")}},
    {QStringLiteral("additionalProperties"), false}};

const ModelRequest request{QStringLiteral("Be brief."), QStringLiteral("What is worth keeping?"),
                           QStringLiteral("Items"), itemsSchema};

// The config is passed as a lambda rather than a value, so the model reads it each time it is
// used. The model name is always "small-model".
LocalServerModel modelAt(const QString& url, LocalServerModel::Limits limits = LocalServerModel::Limits{}) {
  return LocalServerModel([url] { return LocalServerModel::Config{url, QStringLiteral("small-model")}; }, limits);
}

// Runs off the main thread, where the model may block.
template <typename F>
auto elsewhere(F f) {
  // std::launch::async runs f on a new thread. get() blocks the test thread until f returns and
  // hands back its result, so the model's possibly blocking call never runs on the thread that
  // owns the event loop.
  return std::async(std::launch::async, std::move(f)).get();
}

// Port 0 makes the OS pick a free port. Closing the probe leaves nothing listening there, so the
// returned URL normally meets a refused connection.
QString closedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
}
}  // namespace

TEST(LocalServerModel, SendsTheChatRequestAndAnswersTheJson) {
  FakeChatServer server(FakeChatServer::answering(QStringLiteral("{\"items\":[\"a\"]}")));
  // Even with a trailing slash on the base URL, the request path must be /v1/chat/completions,
  // with no doubled slash.
  LocalServerModel model = modelAt(server.base() + QStringLiteral("/"));
  const ModelReply reply = model.respond(request);
  // On failure the model's own description is printed, which shows why the reply had no JSON.
  ASSERT_TRUE(reply.json) << reply.failure.description.toStdString();
  EXPECT_EQ(*reply.json, QStringLiteral("{\"items\":[\"a\"]}"));

  ASSERT_EQ(server.chats().size(), 1u);
  const FakeChatServer::Request sent = server.chats()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/v1/chat/completions");
  const QJsonObject body = sent.json();
  EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("small-model"));
  const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
  // Exactly two messages, in order: system with the instructions, then user with the prompt.
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(messages[0].toObject(), (QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                                 {QStringLiteral("content"), request.instructions}}));
  EXPECT_EQ(messages[1].toObject(), (QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                 {QStringLiteral("content"), request.prompt}}));
  const QJsonObject format = body.value(QStringLiteral("response_format")).toObject();
  EXPECT_EQ(format.value(QStringLiteral("type")).toString(), QStringLiteral("json_schema"));
  // The schema sent inside response_format.json_schema.schema must equal itemsSchema once parsed
  // back.
  EXPECT_EQ(format.value(QStringLiteral("json_schema")).toObject().value(QStringLiteral("schema")).toObject(),
            itemsSchema);
}

// With no schema, no response_format is sent. The reply text is returned byte for byte,
// surrounding whitespace and the unparsed braces included.
TEST(LocalServerModel, APlainTextQuestionSendsNoFormatAndTakesTheTextAsItIs) {
  FakeChatServer server(FakeChatServer::answering(QStringLiteral("  Sure: it is {not JSON}.\n")));
  LocalServerModel model = modelAt(server.base());
  ModelRequest plain{QStringLiteral("Tidy this."), QStringLiteral("um so the the price")};
  ModelReply reply = model.respond(plain);
  ASSERT_TRUE(reply.json) << reply.failure.description.toStdString();
  EXPECT_EQ(*reply.json, QStringLiteral("  Sure: it is {not JSON}.\n"));
  QJsonObject body = server.chats().back().json();
  EXPECT_FALSE(body.contains(QStringLiteral("response_format")));
  EXPECT_FALSE(body.contains(QStringLiteral("temperature")));  // the server's own default

  plain.greedy = true;
  ASSERT_TRUE(model.respond(plain).json);
  body = server.chats().back().json();
  ASSERT_TRUE(body.contains(QStringLiteral("temperature")));
  EXPECT_EQ(body.value(QStringLiteral("temperature")).toDouble(-1), 0.0);
  EXPECT_FALSE(request.greedy);  // schema questions are unchanged unless asked
  // front() is this test's first plain request, which was sent without greedy.
  EXPECT_FALSE(server.chats().front().json().contains(QStringLiteral("temperature")));

  // setHandler replaces the server's answer mid-test. A 500 shows up only as the text "HTTP 500".
  server.setHandler([](const FakeChatServer::Request&) { return FakeChatServer::Reply{500, "oops"}; });
  EXPECT_EQ(model.respond(plain).failure.description, QStringLiteral("HTTP 500"));
}

// A grammar-driven server writes the properties in the order the schema
// text gives them; a record's own order ("heading" before its points)
// survives the sorted JSON objects.
TEST(LocalServerModel, SchemaPropertiesGoOutInTheOrderTheyAreRequired) {
  // QJsonObject keeps keys sorted, so "line" would come before "text" and "bullets" before
  // "heading". The checks below expect the order given in each "required" array instead.
  const QJsonObject point{{QStringLiteral("type"), QStringLiteral("object")},
                          {QStringLiteral("properties"),
                           QJsonObject{{QStringLiteral("text"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}},
                                       {QStringLiteral("line"), QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")}}}}},
                          {QStringLiteral("required"), QJsonArray{QStringLiteral("text"), QStringLiteral("line")}}};
  const QJsonObject schema{
      {QStringLiteral("type"), QStringLiteral("object")},
      {QStringLiteral("properties"),
       QJsonObject{{QStringLiteral("heading"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}},
                   {QStringLiteral("bullets"), QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                                           {QStringLiteral("items"), point}}}}},
      {QStringLiteral("required"), QJsonArray{QStringLiteral("heading"), QStringLiteral("bullets")}}};
  FakeChatServer server(FakeChatServer::answering(QStringLiteral("{\"heading\":\"h\",\"bullets\":[]}")));
  LocalServerModel model = modelAt(server.base());
  ASSERT_TRUE(model.respond({QStringLiteral("i"), QStringLiteral("p"), QStringLiteral("Section"), schema}).json);
  // The raw body is inspected, because parsing it back into a QJsonObject would sort the keys
  // again and hide their order.
  const QByteArray body = server.chats().at(0).body;
  EXPECT_TRUE(body.contains(R"("properties":{"heading":{"type":"string"},"bullets":)")) << body.constData();
  EXPECT_TRUE(body.contains(R"("properties":{"text":{"type":"string"},"line":{"type":"integer"}})")) << body.constData();
  // Reordering changes only key order: the parsed schema still equals the one given.
  EXPECT_EQ(server.chats().at(0).json().value(QStringLiteral("response_format")).toObject()
                .value(QStringLiteral("json_schema")).toObject().value(QStringLiteral("schema")).toObject(),
            schema);
}

TEST(LocalServerModel, FailuresAreOverflowOrDeclined) {
  using Kind = ModelFailure::Kind;
  using Reply = FakeChatServer::Reply;
  struct Case {
    const char* name;
    Reply reply;
    Kind kind;
  };
  // Only a 400 whose error code is context_length_exceeded counts as overflow. Every other HTTP
  // error, an empty choices list, content that is not JSON, and content off the schema (wrong item
  // type, more than maxItems, an extra key) are all declined.
  const Case cases[] = {
      {"context overflow",
       {400, R"({"error":{"code":"context_length_exceeded","message":"too long"}})"},
       Kind::overflow},
      {"another 400", {400, R"({"error":{"code":"invalid_request"}})"}, Kind::declined},
      {"server error", {500, "oops"}, Kind::declined},
      {"no answer in the envelope", {200, R"({"choices":[]})"}, Kind::declined},
      {"answer not JSON", {200, FakeChatServer::chat(QStringLiteral("sure! here you go"))}, Kind::declined},
      {"answer off the schema", {200, FakeChatServer::chat(QStringLiteral(R"({"items":[1]})"))}, Kind::declined},
      {"too many items", {200, FakeChatServer::chat(QStringLiteral(R"({"items":["a","b","c"]})"))}, Kind::declined},
      {"a key the schema does not have",
       {200, FakeChatServer::chat(QStringLiteral(R"({"items":[],"more":1})"))},
       Kind::declined},
  };
  FakeChatServer server;
  LocalServerModel model = modelAt(server.base());
  for (const Case& c : cases) {
    // The reply is captured by value so the handler stays valid after the loop moves on.
    server.setHandler([reply = c.reply](const FakeChatServer::Request&) { return reply; });
    const ModelReply reply = model.respond(request);
    EXPECT_FALSE(reply.json) << c.name;
    EXPECT_EQ(reply.failure.kind, c.kind) << c.name;
    // Each failure must carry a non-empty description, whatever its kind.
    EXPECT_FALSE(reply.failure.description.isEmpty()) << c.name;
  }
}

TEST(LocalServerModel, RefusedSilentAndRedirectedServersAreDeclined) {
  // A refused connection is declined, not counted as overflow.
  LocalServerModel refused = modelAt(closedPort());
  EXPECT_EQ(refused.respond(request).failure.kind, ModelFailure::Kind::declined);

  FakeChatServer silent([](const FakeChatServer::Request&) { return FakeChatServer::Reply{200, {}, true}; });
  // The handler's reply sets its third field, and the model gets its own Limits. The failure
  // description must then mention "no answer".
  LocalServerModel waiting = modelAt(silent.base(), {0.3, 5, 60});
  const ModelReply late = waiting.respond(request);
  EXPECT_FALSE(late.json);
  EXPECT_TRUE(late.failure.description.contains(QStringLiteral("no answer"))) << late.failure.description.toStdString();

  // A redirect could lead the words elsewhere: it is never followed.
  FakeChatServer elsewhereServer(FakeChatServer::answering(QStringLiteral("{\"items\":[]}")));
  // The 307 points at a second server that would answer well. That server must get no request at
  // all, and the reply must have no JSON.
  FakeChatServer redirecting([&](const FakeChatServer::Request&) {
    return FakeChatServer::Reply{307, {}, false, (elsewhereServer.base() + QStringLiteral("/chat/completions")).toUtf8()};
  });
  EXPECT_FALSE(modelAt(redirecting.base()).respond(request).json);
  EXPECT_TRUE(elsewhereServer.requests().empty());
}

TEST(LocalServerModel, OnlyLoopbackHostsAreUsedAndARemoteOneIsLoggedOnce) {
  for (const char* url : {"http://127.0.0.1:8080/v1", "http://localhost:8080/v1", "http://LOCALHOST/v1",
                          "http://[::1]:8080/v1", "http://127.3.4.5/v1"})
    EXPECT_TRUE(LocalServerModel::onThisComputer(QUrl(QString::fromLatin1(url)))) << url;
  for (const char* url : {"http://192.168.1.20:8080/v1", "http://example.com/v1", "http://127.0.0.1.example.com/v1",
                          "http://[::2]/v1", "http:///v1"})
    EXPECT_FALSE(LocalServerModel::onThisComputer(QUrl(QString::fromLatin1(url)))) << url;

  // The sink is set before the model is made, so any message from its first use is caught.
  FakeLogSink log;
  AppLog::setSink(&log);
  LocalServerModel remote = modelAt(QStringLiteral("http://192.0.2.10:8080/v1"));
  // A remote host is never usable. available() stays false both on another thread and later on
  // this one, and respond gives no JSON.
  EXPECT_FALSE(elsewhere([&] { return remote.available(); }));
  EXPECT_FALSE(remote.respond(request).json);
  EXPECT_FALSE(remote.available());
  // The sink is cleared before log goes out of scope.
  AppLog::setSink(nullptr);
  const QStringList lines = log.lines().filter(QStringLiteral("192.0.2.10"));
  // Three uses produce exactly one line that names the host, and it carries the "Quillon: language
  // model: " prefix.
  ASSERT_EQ(lines.size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Quillon: language model: ")));
}

TEST(LocalServerModel, AvailableWhenTheServerListsItsModels) {
  // No URL: not available, and nothing is asked.
  FakeChatServer server;
  // An empty URL makes the model unavailable and makes respond fail without any request going out.
  LocalServerModel unset = modelAt(QString());
  EXPECT_FALSE(elsewhere([&] { return unset.available(); }));
  EXPECT_FALSE(unset.respond(request).json);
  EXPECT_TRUE(server.requests().empty());

  LocalServerModel model = modelAt(server.base());
  // Off the main thread, available() waits for the check itself. The check is one GET of
  // /v1/models, and the second call reuses its result.
  EXPECT_TRUE(elsewhere([&] { return model.available(); }));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].path, "/v1/models");
  EXPECT_TRUE(elsewhere([&] { return model.available(); }));
  EXPECT_EQ(server.requests().size(), 1u) << "asked again within the minute";

  // Nothing listening means the check fails and available() is false.
  EXPECT_FALSE(elsewhere([] { return modelAt(closedPort()).available(); }));
}

TEST(LocalServerModel, TheMainThreadNeverWaitsForTheCheck) {
  FakeChatServer server;
  LocalServerModel model = modelAt(server.base());
  // On the calling thread the first answer is false at once while the check runs in the
  // background. waitFor then polls for up to 10 s until it turns true.
  EXPECT_FALSE(model.available());  // not known yet; checked in the background
  EXPECT_TRUE(TestEnv::waitFor([&] { return model.available(); }, 10000));
}

TEST(LocalServerModel, ReadsItsSettingsAtEachUse) {
  // The settings file lives in a fresh folder, so no URL is set at first and the first respond
  // fails.
  UserDefaults settings(TestEnv::freshDir() + QStringLiteral("/s.json"));
  FakeChatServer server(FakeChatServer::answering(QStringLiteral("{\"items\":[]}")));
  LocalServerModel model(LocalServerModel::fromSettings(settings));
  EXPECT_FALSE(model.respond(request).json);
  settings.set(QStringLiteral("languageModelURL"), server.base());
  settings.set(QStringLiteral("languageModelName"), QStringLiteral("other"));
  // Values set after construction take effect on the next respond, model name included.
  ASSERT_TRUE(model.respond(request).json);
  EXPECT_EQ(server.chats().back().json().value(QStringLiteral("model")).toString(), QStringLiteral("other"));
}
