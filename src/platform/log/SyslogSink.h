#pragma once
#include "core/Log.h"

// The system logger on Linux: syslog, which journald collects. Lines go out
// at the notice level ("default") under the bundle identifier.
class SyslogSink final : public LogSink {
 public:
  SyslogSink();
  ~SyslogSink() override;
  bool defaultLevelEnabled() const override;
  void write(const QString& line) override;
};
