#pragma once
#include "core/Clock.h"
#include "platform/model/LanguageModel.h"

#include <QUrl>
#include <functional>
#include <memory>

class UserDefaults;

// A language model served on this computer by an OpenAI-compatible
// chat-completions server (llama.cpp, Ollama, vLLM and the like). Only
// loopback hosts are used, so the day's words never leave the computer.
class LocalServerModel final : public LanguageModel {
 public:
  struct Config {
    QString url;   // the API base, e.g. "http://127.0.0.1:8080/v1"
    QString name;  // the model the server should use; may be empty
  };
  using ConfigSource = std::function<Config()>;
  struct Limits {
    double request = 120;      // one answer
    double probe = 5;          // GET <url>/models
    double recheckEvery = 60;  // the availability answer is kept this long
  };

  explicit LocalServerModel(ConfigSource config);
  LocalServerModel(ConfigSource config, Limits limits, const Clock& clock = SystemClock::shared());
  // The settings "languageModelURL" and "languageModelName", read at each use.
  static ConfigSource fromSettings(const UserDefaults& settings);
  // True for "localhost" and loopback addresses.
  static bool onThisComputer(const QUrl& url);

  bool available() override;
  ModelReply respond(const ModelRequest& request) override;

 private:
  struct State;
  std::optional<QUrl> usableBase();
  ConfigSource config_;
  Limits limits_;
  const Clock& clock_;
  std::shared_ptr<State> state_;
};
