#pragma once
#include "core/Bundle.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class ChildGroup;

// Runs an outside tool by argument array (never through a shell), with the
// child PATH, an optional extra environment and a time limit.
struct ChildRequest {
  QString program;  // a bare name is looked up on `path`, not on our own PATH
  QStringList args;
  QString path = QString::fromLatin1(kChildPath);
  bool prependPath = false;  // put `path` in front of the inherited PATH instead of replacing it
  QMap<QString, QString> env;  // extra variables; an empty value removes the variable
  double timeLimit = 0;        // seconds; 0 waits without limit
  QByteArray input;            // written to standard input, which is then closed
  QString workingDir;
  bool captureStderr = true;
  ChildGroup* group = nullptr;  // the child joins it while it runs; an ended group refuses to start it
  // Set in the child before it runs (0 normal, 19 the most yielding), so
  // background work gives way to recording; unset keeps ours.
  std::optional<int> niceness;
  // At the limit: when set, asked to end (SIGTERM) and killed this many
  // seconds later if it still runs; unset kills at once.
  std::optional<double> graceAfterTerm;
};

struct ChildResult {
  bool started = false;
  bool timedOut = false;  // killed at the time limit
  bool crashed = false;   // ended by a signal
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  QString error;  // why it did not start, in words

  bool ok() const { return started && !timedOut && !crashed && exitCode == 0; }
};

namespace ChildProcess {
// Blocks the calling thread until the child ends or its limit passes. Safe
// on any thread; a child past its limit is killed (SIGKILL) and reported.
ChildResult run(const ChildRequest& request);
// Starts a child that is never waited for, its input and output on the null
// device (the time limit and group do not apply). False when it did not start.
bool startDetached(const ChildRequest& request);
// The executable a bare name resolves to on the given PATH, or empty.
QString resolve(const QString& program, const QString& path);
}  // namespace ChildProcess
