/*
 * Lets one copy of the application own its well-known name on the session bus and lets later
 * copies pass it a show-window request. claimSingleInstance asks for the name once and caches the
 * answer. The owner then registers BroadcastObject, which passes method calls to deliver and
 * replies once they are handled. The same members can also arrive as signals through subscribe.
 * deliver checks the sender's user id with uidOf_ before calling the showWindow or control
 * handler.
 */
#include "platform/session/DBusSessionBus.h"

#include "core/Bundle.h"
#include "core/Log.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVirtualObject>
#include <algorithm>
#include <iterator>
#include <unistd.h>

namespace {
// The control members. introspect declares a single string argument for each one.
const char* const kControls[] = {"lockDrill", "capturePause", "captureRestart"};

QString iface() { return Bundle::id(); }
QString path() { return QString::fromLatin1(Bundle::kObjectPath); }

// An a{ss} map may arrive either as a QDBusArgument still to be demarshalled or as an already
// converted QVariantMap. Any other first argument, or none, gives an empty map.
QMap<QString, QString> userInfoOf(const QVariantList& args) {
  QMap<QString, QString> info;
  if (args.isEmpty()) return info;
  const QVariant first = args.first();
  if (first.canConvert<QDBusArgument>()) {
    const QDBusArgument arg = first.value<QDBusArgument>();
    if (arg.currentType() == QDBusArgument::MapType) arg >> info;
  } else {
    const QVariantMap map = first.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) info.insert(it.key(), it.value().toString());
  }
  return info;
}
}  // namespace

// The live copy's object: the broadcasts as method calls, answered with an
// empty reply once handled.
class BroadcastObject final : public QDBusVirtualObject {
 public:
  explicit BroadcastObject(DBusSessionBus& bus) : bus_(bus) {}
  QString introspect(const QString&) const override {
    QString xml = QStringLiteral("<interface name=\"%1\">").arg(iface());
    xml += QStringLiteral("<method name=\"showWindow\"><arg type=\"a{ss}\" direction=\"in\"/></method>");
    for (const char* member : kControls)
      xml += QStringLiteral("<method name=\"%1\"><arg type=\"s\" direction=\"in\"/></method>").arg(QLatin1String(member));
    return xml + QStringLiteral("</interface>");
  }
  // Returning false leaves the message unhandled here. A handled one gets an empty reply, which is
  // what postShowWindow waits for.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != iface()) return false;
    if (!bus_.deliver(message)) return false;
    connection.send(message.createReply());
    return true;
  }

 private:
  DBusSessionBus& bus_;
};

DBusSessionBus::DBusSessionBus(QDBusConnection connection, UidOf uidOf)
    : bus_(std::move(connection)), uidOf_(std::move(uidOf)) {
  // Registering the map type lets QtDBus marshal it as a{ss}, both for sending and for the >> in
  // userInfoOf.
  qDBusRegisterMetaType<QMap<QString, QString>>();
  if (!uidOf_) {
    // By default, the bus daemon is asked for the uid behind the sender's name. No interface or an
    // invalid reply gives nullopt, which fromOurUser treats as not ours.
    uidOf_ = [this](const QString& sender) -> std::optional<uint> {
      if (!bus_.interface()) return std::nullopt;
      const QDBusReply<uint> reply = bus_.interface()->serviceUid(sender);
      if (!reply.isValid()) return std::nullopt;
      return reply.value();
    };
  }
}

SessionBus::Claim DBusSessionBus::claimSingleInstance() {
  // Only the first call asks the bus. After releaseSingleInstance the cached NoBus is returned,
  // and no new claim is made.
  if (!claim_) claim_ = claim();
  return *claim_;
}

void DBusSessionBus::releaseSingleInstance() {
  // Only the owner has a name and an object to give back.
  if (claim_ != Claim::Owner) return;
  if (object_) bus_.unregisterObject(path());
  object_.reset();
  if (bus_.interface()) bus_.interface()->unregisterService(Bundle::id());
  claim_ = Claim::NoBus;
}

SessionBus::Claim DBusSessionBus::claim() {
  // DontQueueService means that a name held by another copy gives ServiceNotRegistered at once,
  // with no waiting in line.
  if (!bus_.isConnected() || !bus_.interface()) return Claim::NoBus;
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
      Bundle::id(), QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid()) return Claim::NoBus;
  if (reply.value() == QDBusConnectionInterface::ServiceNotRegistered) return Claim::AnotherCopy;
  auto object = std::make_unique<BroadcastObject>(*this);
  // When the object cannot be registered, the claim still reports Owner, and object_ stays empty.
  if (bus_.registerVirtualObject(path(), object.get())) object_ = std::move(object);
  return Claim::Owner;
}

bool DBusSessionBus::postShowWindow(bool activate) {
  if (!bus_.isConnected()) return false;
  QMap<QString, QString> info;
  if (activate) info.insert(QStringLiteral("activate"), QStringLiteral("1"));
  // A call, not a signal: this copy quits right after, and the live copy
  // must still be able to ask who sent it.
  QDBusMessage call = QDBusMessage::createMethodCall(Bundle::id(), path(), iface(), QStringLiteral("showWindow"));
  call << QVariant::fromValue(info);
  // The call waits up to 3000 ms. Only a method return counts, so an error reply or a timeout
  // gives false.
  const QDBusMessage reply = bus_.call(call, QDBus::Block, 3000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

// An empty service name matches signals from any sender.
void DBusSessionBus::subscribe(const char* member, const char* slot) {
  // A slot that takes only the message receives the signal whatever its arguments.
  bus_.connect(QString(), path(), iface(), QString::fromLatin1(member), this, slot);
}

void DBusSessionBus::onShowWindow(ShowWindowHandler handler) {
  showWindow_ = std::move(handler);
  // The handler is replaced on each call, while the subscription is made only once.
  if (showSubscribed_ || !bus_.isConnected()) return;
  showSubscribed_ = true;
  subscribe("showWindow", SLOT(showWindowSignal(QDBusMessage)));
}

void DBusSessionBus::onControl(ControlHandler handler) {
  control_ = std::move(handler);
  if (controlSubscribed_ || !bus_.isConnected()) return;
  controlSubscribed_ = true;
  for (const char* member : kControls) subscribe(member, SLOT(controlSignal(QDBusMessage)));
}

bool DBusSessionBus::fromOurUser(const QDBusMessage& message) const {
  const std::optional<uint> uid = uidOf_(message.service());
  // Only the exact uid of this process passes. An unknown uid fails.
  if (uid && *uid == ::getuid()) return true;
  NSLog("Quillon: ignored %@ from %@: not sent by this user, or gone before it could be checked", message.member(),
        message.service());
  return false;
}

bool DBusSessionBus::deliver(const QDBusMessage& message) {
  const QString member = message.member();
  const bool show = member == QLatin1String("showWindow");
  const bool control = std::any_of(std::begin(kControls), std::end(kControls),
                                   [&](const char* c) { return member == QLatin1String(c); });
  // Unknown members are left unhandled, so BroadcastObject sends them no reply.
  if (!show && !control) return false;
  // A refused message still counts as handled, so as a method call it still gets the empty reply.
  if (!fromOurUser(message)) return true;
  const QVariantList args = message.arguments();
  if (show) {
    if (showWindow_) showWindow_(userInfoOf(args));
    return true;
  }
  // The object counts only when it is a string; anything else is the empty text.
  const QString object = !args.isEmpty() && args.first().userType() == QMetaType::QString ? args.first().toString()
                                                                                          : QString();
  if (control_) control_(member, object);
  return true;
}

// Signals have no one to answer, so the result of deliver is dropped.
void DBusSessionBus::showWindowSignal(const QDBusMessage& message) { deliver(message); }

void DBusSessionBus::controlSignal(const QDBusMessage& message) { deliver(message); }
