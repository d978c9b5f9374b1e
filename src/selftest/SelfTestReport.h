#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// How a sub-suite reports each check: passed or not, and its fixed message.
using SelfTestCheck = std::function<void(bool ok, const QString& message)>;

// The lines of one self-test run and its failure count. A failed check is a
// line and a count, never an early stop.
class SelfTestReport {
 public:
  void check(bool ok, const QString& message);
  // A line that is no check and counts no failure.
  void note(const QString& line) { lines_ << line; }
  SelfTestCheck checker() {
    return [this](bool ok, const QString& message) { check(ok, message); };
  }
  int failures() const { return failures_; }
  const QStringList& lines() const { return lines_; }
  QString text() const { return lines_.join(QLatin1Char('\n')); }

 private:
  QStringList lines_;
  int failures_ = 0;
};
