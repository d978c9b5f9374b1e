/*
 * Answers model requests through an HTTP server on this computer's loopback address, using a
 * chat-completions exchange. usableBase reads the configured URL on each call and accepts only an
 * http or https address on localhost or a loopback IP; other addresses are warned about once each.
 * available caches whether the server's models endpoint answers, keyed by base URL, for
 * limits_.recheckEvery seconds. On the main thread it never blocks: it starts one background probe
 * and returns the last known answer. respond posts the request with its properties in schema
 * order, then checks that the answer parses as JSON and follows the schema.
 */
#include "platform/model/LocalServerModel.h"

#include "core/Dispatch.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "platform/model/LoopbackHttp.h"
#include "platform/model/SchemaCheck.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <limits>
#include <mutex>

// Shared through a shared_ptr, so a background probe that still holds it keeps it alive after the
// model is destroyed.
struct LocalServerModel::State {
  std::mutex lock;
  QString checkedBase;
  // Starting at minus infinity makes the first freshness test fail, because now minus checkedAt is
  // then infinite.
  double checkedAt = -std::numeric_limits<double>::infinity();
  bool answered = false;
  bool checking = false;
  QSet<QString> warned;
  std::mutex probing;  // one blocking check at a time

  // For example, with a check at 100 and keep 30, now=120 returns the stored answer, while now=131
  // or a different base returns none.
  std::optional<bool> fresh(const QString& base, double now, double keep) {
    std::lock_guard<std::mutex> g(lock);
    if (checkedBase == base && now - checkedAt < keep) return answered;
    return std::nullopt;
  }
  void store(const QString& base, double at, bool ok) {
    std::lock_guard<std::mutex> g(lock);
    checkedBase = base;
    checkedAt = at;
    answered = ok;
  }
};

namespace {
QUrl endpoint(const QUrl& base, const QString& name) {
  QUrl url = base;
  url.setPath(base.path() + QLatin1Char('/') + name);
  return url;
}

bool answersModels(const QUrl& base, double limit) {
  // A request with no body, which succeeds only with no transport error and a 2xx status.
  const LoopbackHttp::Result r = LoopbackHttp::exchange(endpoint(base, QStringLiteral("models")), std::nullopt, limit);
  return r.error.isEmpty() && r.status >= 200 && r.status < 300;
}

QByteArray scalar(const QJsonValue& value) {
  // A bare scalar is serialised by wrapping it in a one-element array and cutting off the
  // brackets. For example, the string a becomes ["a"] and then "a".
  const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return list.mid(1, list.size() - 2);
}

// Compact JSON in which a schema's "properties" come in the order of its
// "required" list: servers that turn a schema into a grammar generate the
// properties in the order written, and the order of a record's declaration
// (a heading before its points) is the order worth writing in.
void writeOrdered(QByteArray& out, const QJsonValue& value, const QJsonArray* order = nullptr) {
  if (value.isArray()) {
    out += '[';
    const QJsonArray list = value.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
      if (i > 0) out += ',';
      writeOrdered(out, list.at(i));
    }
    out += ']';
    return;
  }
  if (!value.isObject()) {
    out += scalar(value);
    return;
  }
  const QJsonObject object = value.toObject();
  QStringList keys;
  // Names from the order list come first, skipping absent and repeated names; the rest follow in
  // the object's own key order. For example, properties {body, heading} with required [heading,
  // body] are written heading first.
  if (order)
    for (const QJsonValue& name : *order)
      if (object.contains(name.toString()) && !keys.contains(name.toString())) keys << name.toString();
  for (const QString& key : object.keys())
    if (!keys.contains(key)) keys << key;
  const QJsonArray required = object.value(QStringLiteral("required")).toArray();
  out += '{';
  for (qsizetype i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ',';
    out += scalar(keys[i]) + ':';
    // The order applies only to the value of a "properties" key, and it comes from that same
    // object's "required" array.
    writeOrdered(out, object.value(keys[i]), keys[i] == QLatin1String("properties") ? &required : nullptr);
  }
  out += '}';
}

QByteArray chatBody(const ModelRequest& request, const QString& model) {
  // Holds a system message with the instructions and a user message with the prompt, with
  // streaming off.
  QJsonObject body{
      {QStringLiteral("messages"),
       QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                              {QStringLiteral("content"), request.instructions}},
                  QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), request.prompt}}}},
      {QStringLiteral("stream"), false}};
  if (!request.plainText())
    body.insert(QStringLiteral("response_format"),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
                            {QStringLiteral("json_schema"), QJsonObject{{QStringLiteral("name"), request.schemaName},
                                                                        {QStringLiteral("strict"), true},
                                                                        {QStringLiteral("schema"), request.schema}}}});
  // Temperature 0 asks for the most likely answer each time.
  if (request.greedy) body.insert(QStringLiteral("temperature"), 0);
  // The model name is sent only when one is configured; otherwise the server chooses.
  if (!model.isEmpty()) body.insert(QStringLiteral("model"), model);
  QByteArray out;
  writeOrdered(out, body);
  return out;
}

std::optional<QString> answerText(const QByteArray& body) {
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  // Each missing step yields an undefined value, so any reply without choices[0].message.content
  // as a string gives none.
  const QJsonValue content = doc.object()
                                 .value(QStringLiteral("choices"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QStringLiteral("message"))
                                 .toObject()
                                 .value(QStringLiteral("content"));
  if (!content.isString()) return std::nullopt;
  return content.toString();
}

QJsonValue rootValue(const QJsonDocument& doc) {
  return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}
}  // namespace

LocalServerModel::LocalServerModel(ConfigSource config) : LocalServerModel(std::move(config), Limits{}) {}

LocalServerModel::LocalServerModel(ConfigSource config, Limits limits, const Clock& clock)
    : config_(std::move(config)), limits_(limits), clock_(clock), state_(std::make_shared<State>()) {}

LocalServerModel::ConfigSource LocalServerModel::fromSettings(const UserDefaults& settings) {
  // Captures settings by reference, so the settings object must outlive the source. Because it
  // reads them on every call, a changed URL takes effect on the next call.
  return [&settings] {
    return Config{settings.stringForKey(QStringLiteral("languageModelURL")).value_or(QString()),
                  settings.stringForKey(QStringLiteral("languageModelName")).value_or(QString())};
  };
}

bool LocalServerModel::onThisComputer(const QUrl& url) {
  const QString host = url.host();
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

std::optional<QUrl> LocalServerModel::usableBase() {
  const QString text = config_ ? config_().url.trimmed() : QString();
  // An unset URL means no model and is not logged.
  if (text.isEmpty()) return std::nullopt;
  QUrl url(text);
  const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
  if (url.isValid() && web && onThisComputer(url)) {
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    url.setPath(path);
    return url;
  }
  // The warning is logged once for each distinct rejected URL text.
  std::lock_guard<std::mutex> g(state_->lock);
  if (!state_->warned.contains(text)) {
    state_->warned.insert(text);
    NSLog("Quillon: language model: %@ is not a server on this computer, so no language model is used "
          "(the day's words stay here)",
          text);
  }
  return std::nullopt;
}

bool LocalServerModel::available() {
  const std::optional<QUrl> base = usableBase();
  if (!base) return false;
  const QString key = base->toString();
  const double now = clock_.now();
  if (const auto known = state_->fresh(key, now, limits_.recheckEvery)) return *known;

  if (Dispatch::isMainThread()) {
    // The main thread never waits on the network: it gets the last answer.
    std::lock_guard<std::mutex> g(state_->lock);
    if (!state_->checking) {
      state_->checking = true;
      // The probe records its result under the time this call started, not the time it finished.
      // The state is copied into the task, so it outlives the model if needed.
      Dispatch::background([state = state_, base = *base, key, now, limit = limits_.probe] {
        const bool ok = answersModels(base, limit);
        state->store(key, now, ok);
        std::lock_guard<std::mutex> g2(state->lock);
        state->checking = false;
      });
    }
    // Until a probe for this base has finished, the answer is false.
    return state_->checkedBase == key && state_->answered;
  }

  // Serialises blocking checks, and the freshness test is repeated after waiting so that threads
  // queued behind one probe reuse its answer.
  std::lock_guard<std::mutex> one(state_->probing);
  if (const auto known = state_->fresh(key, clock_.now(), limits_.recheckEvery)) return *known;
  const bool ok = answersModels(*base, limits_.probe);
  // The answer is stored under `now`, which was taken before waiting on the probing lock.
  state_->store(key, now, ok);
  return ok;
}

ModelReply LocalServerModel::respond(const ModelRequest& request) {
  using Kind = ModelFailure::Kind;
  const std::optional<QUrl> base = usableBase();
  if (!base) return ModelReply::fail(Kind::declined, QStringLiteral("no language model on this computer is set"));
  const QString model = config_().name.trimmed();
  const LoopbackHttp::Result r = LoopbackHttp::exchange(endpoint(*base, QStringLiteral("chat/completions")),
                                                        chatBody(request, model), limits_.request);
  if (!r.error.isEmpty()) return ModelReply::fail(Kind::declined, r.error);
  // A 400 reply whose body mentions context_length_exceeded anywhere is reported as overflow, so
  // the caller can shorten the prompt.
  if (r.status == 400 && r.body.contains("context_length_exceeded"))
    return ModelReply::fail(Kind::overflow, QStringLiteral("context_length_exceeded"));
  if (r.status < 200 || r.status >= 300) return ModelReply::fail(Kind::declined, QStringLiteral("HTTP %1").arg(r.status));
  const std::optional<QString> text = answerText(r.body);
  if (!text) return ModelReply::fail(Kind::declined, QStringLiteral("the server's reply holds no answer"));
  // Plain-text requests return the text unchecked, while schema requests must parse as JSON and
  // follow the schema.
  if (request.plainText()) return ModelReply::answer(*text);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || doc.isNull())
    return ModelReply::fail(Kind::declined, QStringLiteral("the answer is not JSON"));
  if (!SchemaCheck::follows(rootValue(doc), request.schema))
    return ModelReply::fail(Kind::declined, QStringLiteral("the answer does not follow the schema"));
  return ModelReply::answer(*text);
}
