#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <functional>

// Every test process runs with HOME and the XDG folders inside a private
// temporary folder (set up by the test main), so no test touches the real
// home folder.
namespace TestEnv {
// The process-wide temporary root.
QString root();
// A fresh, empty folder below the root.
QString freshDir(const QString& name = QStringLiteral("case"));
// Spins the event loop until pred() holds or the limit passes; returns pred().
// The default limit is long: a condition that holds returns at once, and a
// loaded two-core machine can take many seconds to get there.
bool waitFor(const std::function<bool()>& pred, int limitMs = 30000);
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// This process's environment for a child whose home (and XDG folders) is `home`.
QProcessEnvironment homeEnvironment(const QString& home);

// Puts the process in one time zone for a scope and restores the old one.
class ScopedZone {
 public:
  explicit ScopedZone(const char* tz);
  ~ScopedZone();
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  QByteArray old_;
  bool had_;
};
}  // namespace TestEnv
