/*
 * Runs a QTcpServer on its own QThread. The constructor starts the thread, moves the server onto
 * it and waits there for listen(), so port() is set before the constructor returns. Each
 * connection buffers bytes until the headers and the Content-Length body are complete. It then
 * records the request and takes the handler under one mutex in a shared State, calls the handler
 * outside the lock and writes a single response before closing. requests() and chats() return
 * copies of the record, safe to read from the test's thread.
 */
#pragma once
// A small OpenAI-compatible chat server on 127.0.0.1 for the language-model
// tests. It runs its own thread, so a blocking client on any thread (the
// main one included) gets its answers.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class FakeChatServer {
 public:
  struct Request {
    QByteArray method;
    QByteArray path;
    QByteArray body;
    // A body that is not a JSON object gives an empty object.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
  };
  struct Reply {
    int status = 200;
    QByteArray body;
    // The request is still recorded, but the connection stays open with no answer.
    bool hang = false;  // never answer
    QByteArray location;  // a redirect's target
  };
  using Handler = std::function<Reply(const Request&)>;

  // The OpenAI envelope around one answer text.
  static QByteArray chat(const QString& content) {
    // Wraps the text as the content of the one assistant message in choices[0].
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                             {QStringLiteral("message"), message}}}}})
        .toJson(QJsonDocument::Compact);
  }
  // Models are listed, and every chat gets `answer` (an items document).
  static Handler answering(const QString& answer) {
    // Paths ending in /models get a one-model list. Every other path gets the answer in a chat
    // envelope.
    return [answer](const Request& r) {
      if (r.path.endsWith("/models")) return Reply{200, QByteArrayLiteral("{\"data\":[{\"id\":\"test\"}]}")};
      return Reply{200, chat(answer)};
    };
  }

  // By default, every chat answers an items document with no items.
  explicit FakeChatServer(Handler handler = answering(QStringLiteral("{\"items\":[]}")))
      : state_(std::make_shared<State>()) {
    state_->handler = std::move(handler);
    thread_.start();
    server_ = new QTcpServer;
    server_->moveToThread(&thread_);
    // The blocking queued call runs listen() on the server thread and waits for it to finish.
    // Without the wait, port() could still read 0.
    QMetaObject::invokeMethod(
        server_, [this] { listen(); }, Qt::BlockingQueuedConnection);
  }
  ~FakeChatServer() {
    // The server is deleted on the thread that owns it. Only after that is the thread stopped and
    // joined.
    QMetaObject::invokeMethod(
        server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  FakeChatServer(const FakeChatServer&) = delete;
  FakeChatServer& operator=(const FakeChatServer&) = delete;

  quint16 port() const { return port_; }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(port_); }
  // The new handler applies to the next request to complete, including on connections already
  // open.
  void setHandler(Handler h) {
    std::lock_guard<std::mutex> g(state_->lock);
    state_->handler = std::move(h);
  }
  // Returns a copy under the lock, since the server thread appends concurrently.
  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> g(state_->lock);
    return state_->requests;
  }
  std::vector<Request> chats() const {
    std::vector<Request> out;
    for (const Request& r : requests())
      if (r.path.endsWith("/chat/completions")) out.push_back(r);
    return out;
  }

 private:
  // Held through a shared_ptr that each socket's handler captures, so the handler reaches it
  // independently of the FakeChatServer object.
  struct State {
    std::mutex lock;
    Handler handler;
    std::vector<Request> requests;
  };

  void listen() {
    // Port 0 lets the system pick a free port. serverPort() then reports which one.
    server_->listen(QHostAddress::LocalHost, 0);
    port_ = server_->serverPort();
    // Drains every pending connection, since one signal can stand for several.
    QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
  }

  void serve(QTcpSocket* socket) {
    // One buffer per connection, shared by its readyRead calls, so a request split across reads is
    // assembled.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, state = state_] {
      buffer->append(socket->readAll());
      // Waits for the blank line that ends the headers.
      const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
      if (headerEnd < 0) return;
      const QList<QByteArray> head = buffer->left(headerEnd).split('\n');
      qsizetype length = 0;
      for (const QByteArray& h : head)
        if (h.toLower().startsWith("content-length:")) length = h.mid(15).trimmed().toLongLong();
      // The body starts 4 bytes after headerEnd, past the CRLF pair. This waits until all length
      // bytes have arrived.
      if (buffer->size() < headerEnd + 4 + length) return;
      // Splits a request line such as "POST /v1/chat/completions HTTP/1.1" into method and path.
      const QList<QByteArray> first = head.value(0).trimmed().split(' ');
      const Request request{first.value(0), first.value(1), buffer->mid(headerEnd + 4, length)};
      Handler handler;
      {
        std::lock_guard<std::mutex> g(state->lock);
        state->requests.push_back(request);
        // The handler is copied under the lock and called after it is released. A slow handler
        // therefore does not block setHandler() or requests().
        handler = state->handler;
      }
      const Reply reply = handler(request);
      // Cleared before replying, so a hanging reply does not leave the old request in the buffer.
      buffer->clear();
      if (reply.hang) return;
      // The reason phrase is a fixed "X". Every reply is JSON.
      QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: application/json\r\n";
      if (!reply.location.isEmpty()) out += "Location: " + reply.location + "\r\n";
      out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
      socket->write(out);
      // Connection: close and the disconnect make one request per connection. The socket deletes
      // itself once disconnected.
      socket->disconnectFromHost();
    });
  }

  std::shared_ptr<State> state_;
  QThread thread_;
  QTcpServer* server_ = nullptr;
  quint16 port_ = 0;
};
