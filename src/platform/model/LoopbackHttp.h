#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// One blocking HTTP exchange for the local model server: no proxy (the
// words must not pass through one) and no redirects (they could lead off
// this computer). Runs its own event loop, so it may run on any thread
// except one whose events must keep flowing.
namespace LoopbackHttp {
struct Result {
  int status = 0;  // 0 when no HTTP answer came
  QByteArray body;
  QString error;   // empty when the exchange itself worked
};
// GET without a body, POST (JSON) with one; gives up after `limitSeconds`.
Result exchange(const QUrl& url, const std::optional<QByteArray>& jsonBody, double limitSeconds);
}  // namespace LoopbackHttp
