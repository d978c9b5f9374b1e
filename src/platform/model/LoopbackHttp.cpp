/*
 * Sends one request to the local model server and blocks until it answers or the time limit
 * passes. A QNetworkAccessManager made for this call sends a GET, or a JSON POST, with no proxy,
 * no redirect following and no cache. A private event loop runs until the reply finishes, and a
 * single-shot timer aborts the reply when the limit runs out, which also ends the loop through
 * finished.
 */
#include "platform/model/LoopbackHttp.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <cmath>

namespace LoopbackHttp {
Result exchange(const QUrl& url, const std::optional<QByteArray>& jsonBody, double limitSeconds) {
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QNetworkReply* reply = nullptr;
  if (jsonBody) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    reply = manager.post(request, *jsonBody);
  } else {
    reply = manager.get(request);
  }

  QEventLoop loop;
  bool timedOut = false;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The limit is rounded to whole milliseconds: 5 s gives a 5000 ms timer.
  limit.start(static_cast<int>(std::lround(limitSeconds * 1000)));
  // Skipping exec for a reply that has already finished keeps the loop from waiting on a finished
  // signal that came before the connection.
  if (!reply->isFinished()) loop.exec();

  Result result;
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  result.body = reply->readAll();
  // A timeout wins over any other error. A network error is reported only when no HTTP status
  // came, so a 500 answer leaves error empty and the caller judges it by status and body.
  if (timedOut)
    result.error = QStringLiteral("no answer in %1 s").arg(limitSeconds);
  else if (reply->error() != QNetworkReply::NoError && result.status == 0)
    result.error = reply->errorString();
  delete reply;
  return result;
}
}  // namespace LoopbackHttp
