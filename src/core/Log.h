#pragma once
#include <QString>
#include <initializer_list>
#include <variant>

// The application's one logging function. Every line goes to the system
// logger (when a sink is installed and its level is on) and, always, to
// standard error in a single write.

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool defaultLevelEnabled() const = 0;
  virtual void write(const QString& line) = 0;
};

namespace AppLog {
// The system logger sink; the application installs it first thing. Not owned:
// once setSink has returned, no thread writes to the sink it replaced.
void setSink(LogSink* sink);
LogSink* sink();
// Where the standard-error half goes (tests point it at a pipe). -1 restores fd 2.
void setStderrFd(int fd);
}  // namespace AppLog

// One printf-style argument: texts for %@ and %s, integers, doubles.
struct LogArg {
  std::variant<QString, long long, unsigned long long, double> v;
  LogArg(const QString& s) : v(s) {}
  LogArg(const char* s) : v(QString::fromUtf8(s)) {}
  LogArg(const std::string& s) : v(QString::fromStdString(s)) {}
  LogArg(int i) : v(static_cast<long long>(i)) {}
  LogArg(long i) : v(static_cast<long long>(i)) {}
  LogArg(long long i) : v(i) {}
  LogArg(unsigned i) : v(static_cast<unsigned long long>(i)) {}
  LogArg(unsigned long i) : v(static_cast<unsigned long long>(i)) {}
  LogArg(unsigned long long i) : v(i) {}
  LogArg(bool b) : v(static_cast<long long>(b)) {}
  LogArg(double d) : v(d) {}
  LogArg(float d) : v(static_cast<double>(d)) {}
};

// Fills a printf-style format (%@ %s %d %i %u %x %X %o %c %f %e %g, flags,
// width, precision, length modifiers ignored) from the arguments. Missing
// arguments print nothing; extra ones are ignored.
QString formatLog(const QString& format, std::initializer_list<LogArg> args);

void logLine(const QString& text);

// Without arguments the text is logged unchanged: a percent sign stays.
inline void NSLog(const QString& text) { logLine(text); }
inline void NSLog(const char* text) { logLine(QString::fromUtf8(text)); }

template <typename... A>
void NSLog(const QString& format, A&&... args) requires(sizeof...(A) > 0) {
  logLine(formatLog(format, {LogArg(std::forward<A>(args))...}));
}
template <typename... A>
void NSLog(const char* format, A&&... args) requires(sizeof...(A) > 0) {
  logLine(formatLog(QString::fromUtf8(format), {LogArg(std::forward<A>(args))...}));
}
