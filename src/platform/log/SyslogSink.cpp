#include "platform/log/SyslogSink.h"

#include "core/Bundle.h"

#include <syslog.h>

SyslogSink::SyslogSink() { ::openlog(Bundle::kId, LOG_PID | LOG_NDELAY, LOG_USER); }

SyslogSink::~SyslogSink() { ::closelog(); }

bool SyslogSink::defaultLevelEnabled() const {
  const int mask = ::setlogmask(0);  // 0 reads the mask without changing it
  return (mask & LOG_MASK(LOG_NOTICE)) != 0;
}

void SyslogSink::write(const QString& line) {
  // "%s" so that a percent sign in the text is never read as a format.
  ::syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
}
