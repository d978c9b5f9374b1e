/*
 * Builds one temporary root per process, with a home and a private runtime directory, and points
 * HOME, the XDG variables and usually XDG_RUNTIME_DIR into it. Tests take uniquely named
 * directories under that root, poll conditions while processing events, read and write files,
 * build child environments for another home and switch the time zone for a scope.
 */
#include "support/TestEnv.h"

#include "core/DayNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <sys/stat.h>

namespace TestEnv {
namespace {
// A function-local static lets setUpProcess and tearDownProcess share one pointer.
QTemporaryDir*& rootDir() {
  static QTemporaryDir* dir = nullptr;
  return dir;
}
}  // namespace

void setUpProcess() {
  auto*& dir = rootDir();
  // A second setup call is a no-op and keeps the first root.
  if (dir) return;
  dir = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quillon-test-XXXXXX"));
  const QString r = dir->path();
  const QString home = r + QStringLiteral("/home");
  QDir().mkpath(home);
  QDir().mkpath(r + QStringLiteral("/run"));
  ::chmod(QFile::encodeName(r + QStringLiteral("/run")).constData(), 0700);
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
  qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
  qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
  // When QUILLON_KEEP_RUNTIME_DIR is set and non-empty, XDG_RUNTIME_DIR is left as it was.
  if (qEnvironmentVariableIsEmpty("QUILLON_KEEP_RUNTIME_DIR"))
    qputenv("XDG_RUNTIME_DIR", (r + QStringLiteral("/run")).toUtf8());
}

void tearDownProcess() {
  delete rootDir();
  rootDir() = nullptr;
}

// Dereferences the root, so setUpProcess must have run first.
QString root() { return rootDir()->path(); }

QString freshDir(const QString& name) {
  static std::atomic<int> counter{0};
  // The atomic counter makes names unique across calls and threads, e.g. "sounds-3".
  const QString path = root() + QStringLiteral("/") + name + QStringLiteral("-") + QString::number(++counter);
  QDir().mkpath(path);
  return path;
}

bool waitFor(const std::function<bool()>& pred, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    // One last check after the limit, so a condition met while sleeping still counts.
    if (timer.elapsed() > limitMs) return pred();
    // Processes events so queued signals and replies can make the predicate true.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QProcessEnvironment homeEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
  return env;
}

// Records whether TZ was set at all, so an unset TZ is restored as unset rather than empty.
ScopedZone::ScopedZone(const char* tz) : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
  qputenv("TZ", tz);
  // Tells DayNames about the new zone, as the destructor does again after restoring it.
  DayNames::refreshZone();
}

ScopedZone::~ScopedZone() {
  if (had_) qputenv("TZ", old_);
  else qunsetenv("TZ");
  DayNames::refreshZone();
}
}  // namespace TestEnv
