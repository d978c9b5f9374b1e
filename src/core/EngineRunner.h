#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class ChildGroup;

// One run of an engine script: /usr/bin/python3 <engine>/<script> <args>,
// by argument array, with a time limit. Its answer is one JSON object on
// standard output.
struct EngineAnswer {
  bool started = false;
  bool timedOut = false;
  bool ok = false;  // ended in time with exit status 0
  std::optional<QJsonObject> object;  // only a JSON object counts
  QJsonObject orEmpty() const { return object.value_or(QJsonObject()); }
};

struct EngineRun {
  QString script;
  QStringList args;
  QMap<QString, QString> extraEnv;  // an empty value removes the variable
  bool prependPath = true;          // the child PATH before the inherited one (else it replaces it)
  double timeLimit = 0;             // 0: the runner's default
  QByteArray input;                 // written to standard input, which is then closed
};

class EngineRunner {
 public:
  static constexpr char python[] = "/usr/bin/python3";
  static constexpr double defaultLimitSeconds = 300;

  // children: where the running scripts are kept so a quit can end them (may be null).
  explicit EngineRunner(std::function<QString()> engineDir, double defaultLimit = defaultLimitSeconds,
                        ChildGroup* children = nullptr);

  // Runs on the pool; `then` runs on the main thread with every outcome:
  // a failed start, a run killed at its limit and output that is no JSON
  // object are answers too, so a caller's busy flag always clears.
  void run(const EngineRun& job, std::function<void(const EngineAnswer&)> then) const;
  // Blocks the calling thread.
  EngineAnswer runNow(const EngineRun& job) const;
  QString engineDir() const { return engineDir_(); }

  // Any other tool, synchronously: PATH replaced by the child PATH, standard
  // error dropped; nothing when it cannot start or its output is not UTF-8.
  static std::optional<QString> runTool(const QString& executable, const QStringList& args, double timeLimit = 60);

 private:
  std::function<QString()> engineDir_;
  double defaultLimit_;
  ChildGroup* children_;
};
