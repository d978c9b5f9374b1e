#pragma once
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

// One question to the language model: the instructions (the system
// message), the prompt and the JSON schema the answer must follow. Without
// a schema the question is plain text and so is its answer.
struct ModelRequest {
  QString instructions;
  QString prompt;
  QString schemaName;
  QJsonObject schema;
  // The model's most likely answer each time (no sampling); otherwise its own default.
  bool greedy = false;

  bool plainText() const { return schema.isEmpty(); }
};

// Why a request got no answer: the prompt did not fit the model's context,
// or anything else (refused, timed out, malformed, off the schema).
struct ModelFailure {
  enum class Kind { overflow, declined };
  Kind kind = Kind::declined;
  QString description;
};

// JSON text that follows the request's schema (for a plain-text request the
// answer's text as given), or the failure.
struct ModelReply {
  std::optional<QString> json;
  ModelFailure failure;  // meaningful only without json

  static ModelReply answer(QString text) { return {std::move(text), {}}; }
  static ModelReply fail(ModelFailure::Kind kind, QString description) {
    return {std::nullopt, {kind, std::move(description)}};
  }
};

// The local language model. The default answers "not available", so every
// reader falls back to its rules without a model.
class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  // Whether requests can be answered. On the main thread this is the last
  // known answer (a stale one is re-checked in the background); elsewhere it
  // may check first.
  virtual bool available() { return false; }
  // Blocks until the model answers or fails. Never on the main thread.
  virtual ModelReply respond(const ModelRequest& request) {
    (void)request;
    return ModelReply::fail(ModelFailure::Kind::declined, QStringLiteral("no language model"));
  }

  static std::shared_ptr<LanguageModel> none() { return std::make_shared<LanguageModel>(); }
};
