#pragma once
#include <QString>
#include <QStringList>

// The names of service calls in the order they happened. The default
// services note each call here when a trace is given, so a test can compare
// the launch against its expected order without writing a fake per service.
struct ServiceTrace {
  QStringList calls;
  void note(const char* name) { calls << QString::fromLatin1(name); }
};

// Base of every service of another subsystem: holds the optional trace.
class TracedService {
 public:
  virtual ~TracedService() = default;
  void setTrace(ServiceTrace* trace) { trace_ = trace; }

 protected:
  void note(const char* name) const {
    if (trace_) trace_->note(name);
  }

 private:
  ServiceTrace* trace_ = nullptr;
};
