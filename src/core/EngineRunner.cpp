/*
 * Runs engine scripts under /usr/bin/python3 through ChildProcess, either blocking or on the pool
 * with the answer posted to the main thread, and runs other tools, accepting only UTF-8 output.
 */
#include "core/EngineRunner.h"

#include "core/ChildProcess.h"
#include "core/Dispatch.h"
#include "core/Json.h"

#include <QStringDecoder>

EngineRunner::EngineRunner(std::function<QString()> engineDir, double defaultLimit, ChildGroup* children)
    : engineDir_(std::move(engineDir)), defaultLimit_(defaultLimit), children_(children) {}

EngineAnswer EngineRunner::runNow(const EngineRun& job) const {
  ChildRequest request;
  request.program = QString::fromLatin1(python);
  request.args = QStringList{engineDir_() + QLatin1Char('/') + job.script} + job.args;
  request.prependPath = job.prependPath;
  request.env = job.extraEnv;
  // Set after extraEnv is copied in, so it overrides any value given there and Python writes no
  // bytecode caches.
  request.env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
  request.timeLimit = job.timeLimit > 0 ? job.timeLimit : defaultLimit_;
  request.input = job.input;
  request.captureStderr = false;
  request.group = children_;
  const ChildResult result = ChildProcess::run(request);
  EngineAnswer answer;
  answer.started = result.started;
  answer.timedOut = result.timedOut;
  answer.ok = result.ok();
  // A nonzero exit is still decoded, so a failing script can report an error object, while a
  // timed-out run leaves object empty.
  if (result.started && !result.timedOut) answer.object = Json::decodeObject(result.out);
  return answer;
}

void EngineRunner::run(const EngineRun& job, std::function<void(const EngineAnswer&)> then) const {
  // The pool task works on this copy, which shares the engineDir_ function and the ChildGroup
  // pointer.
  EngineRunner self = *this;
  Dispatch::background([self, job, then = std::move(then)] {
    EngineAnswer answer = self.runNow(job);
    Dispatch::toMain([then, answer] { then(answer); });
  });
}

std::optional<QString> EngineRunner::runTool(const QString& executable, const QStringList& args, double timeLimit) {
  ChildRequest request;
  request.program = executable;
  request.args = args;
  request.timeLimit = timeLimit;
  request.captureStderr = false;
  const ChildResult result = ChildProcess::run(request);
  if (!result.started) return std::nullopt;
  auto decoder = QStringDecoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(result.out);
  // A child that started but failed still yields its output; only bytes that are not valid UTF-8
  // give nothing.
  if (decoder.hasError()) return std::nullopt;
  return text;
}
