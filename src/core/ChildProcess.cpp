/*
 * Starts outside tools either detached, with every standard stream on the null device, or blocking
 * until the child exits or its time limit passes. Both share environmentFor, which builds the
 * environment and the search PATH, and resolve, which finds the program on that same PATH. run
 * also registers the child with its ChildGroup while it runs, so a quit can end it.
 */
#include "core/ChildProcess.h"

#include "core/ChildGroup.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <cmath>
#include <limits>
#include <sys/resource.h>

namespace ChildProcess {
QString resolve(const QString& program, const QString& path) {
  // A name containing a slash is used as given and only checked for being executable, while a bare
  // name such as python3 is searched only in the given PATH entries.
  if (program.contains(QLatin1Char('/'))) return QFileInfo(program).isExecutable() ? program : QString();
  return QStandardPaths::findExecutable(program, path.split(QLatin1Char(':'), Qt::SkipEmptyParts));
}

namespace {
// Also writes the PATH it built to *path, so resolve searches exactly the directories the child
// will see.
QProcessEnvironment environmentFor(const ChildRequest& request, QString* path) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QString search = request.path;
  if (request.prependPath) {
    const QString inherited = env.value(QStringLiteral("PATH"));
    if (!inherited.isEmpty()) search += QLatin1Char(':') + inherited;
  }
  env.insert(QStringLiteral("PATH"), search);
  for (auto it = request.env.constBegin(); it != request.env.constEnd(); ++it) {
    if (it.value().isEmpty()) env.remove(it.key());
    else env.insert(it.key(), it.value());
  }
  *path = std::move(search);
  return env;
}
}  // namespace

bool startDetached(const ChildRequest& request) {
  QString path;
  const QProcessEnvironment env = environmentFor(request, &path);
  const QString program = resolve(request.program, path);
  if (program.isEmpty()) return false;
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProgram(program);
  process.setArguments(request.args);
  if (!request.workingDir.isEmpty()) process.setWorkingDirectory(request.workingDir);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  return process.startDetached();
}

ChildResult run(const ChildRequest& request) {
  ChildResult result;
  QString path;
  const QProcessEnvironment env = environmentFor(request, &path);

  if (request.group && request.group->ended()) {
    result.error = QStringLiteral("the application is quitting");
    return result;
  }
  const QString program = resolve(request.program, path);
  if (program.isEmpty()) {
    result.error = QStringLiteral("%1 not found").arg(request.program);
    return result;
  }

  QProcess process;
  process.setProcessEnvironment(env);
  process.setProgram(program);
  process.setArguments(request.args);
  if (!request.workingDir.isEmpty()) process.setWorkingDirectory(request.workingDir);
  if (!request.captureStderr) process.setStandardErrorFile(QProcess::nullDevice());
  // The modifier runs inside the forked child before exec, so setpriority on pid 0 changes only
  // the child's priority.
  if (const std::optional<int> nice = request.niceness)
    process.setChildProcessModifier([n = *nice] { ::setpriority(PRIO_PROCESS, 0, n); });
  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted(10'000)) {
    result.error = process.errorString();
    return result;
  }
  result.started = true;
  const pid_t pid = static_cast<pid_t>(process.processId());
  // Ended between the check above and the start: this one ends at once too.
  if (request.group && !request.group->add(pid)) process.kill();
  if (!request.input.isEmpty()) process.write(request.input);
  process.closeWriteChannel();

  // A limit past what a wait takes (some 24 days) waits without one.
  const double ms = std::ceil(request.timeLimit * 1000.0);
  // For example, a timeLimit of 1.5 gives 1500 ms, while 0 or 3e6 seconds (3e9 ms, past INT_MAX)
  // gives -1, which waitForFinished treats as no limit.
  const int limitMs = request.timeLimit > 0 && ms < std::numeric_limits<int>::max() ? static_cast<int>(ms) : -1;
  if (!process.waitForFinished(limitMs)) {
    // waitForFinished also returns false for a child that had already exited, so the state check
    // keeps an early exit from counting as a timeout.
    if (process.state() != QProcess::NotRunning) {
      result.timedOut = true;
      if (request.graceAfterTerm) {
        process.terminate();
        process.waitForFinished(static_cast<int>(std::ceil(*request.graceAfterTerm * 1000.0)));
      }
      if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5'000);
      }
    }
  }
  if (request.group) request.group->remove(pid);
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  // A timed-out child is reported only as timedOut, never as crashed, and both cases give exitCode
  // -1, so ok() is false.
  result.crashed = !result.timedOut && process.exitStatus() == QProcess::CrashExit;
  result.exitCode = result.timedOut || result.crashed ? -1 : process.exitCode();
  return result;
}
}  // namespace ChildProcess
