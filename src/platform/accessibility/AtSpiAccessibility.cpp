/*
 * Reads an application's element descriptions over AT-SPI. The accessibility bus's address comes
 * from the session bus, a private connection to that bus is opened, and the registry's
 * applications are listed. The first application, other than this process, whose binary and Name
 * pass the caller's test is chosen, and its windows are walked depth-first to collect every
 * Description holding a comma. Every D-Bus request blocks for up to kRequestMs.
 */
#include "platform/accessibility/AtSpiAccessibility.h"

#include "core/Log.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFileInfo>
#include <atomic>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {
// Each walked element costs two requests (Description and GetChildren), so a node budget of 200
// allows up to 400 requests, each waiting at most this long.
constexpr int kRequestMs = 1000;
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

struct Ref {
  QString service;
  QString path;
};

// On an error or timeout, the reply is not a ReplyMessage; every caller checks for that.
QDBusMessage call(const QDBusConnection& bus, const Ref& at, const QString& interface, const QString& method,
                  const QVariantList& args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(at.service, at.path, interface, method);
  m.setArguments(args);
  return bus.call(m, QDBus::Block, kRequestMs);
}

// Properties.Get returns the value wrapped in a variant. Any failure reads as "", so a missing
// Name or Description looks like an empty one.
QString text(const QDBusConnection& bus, const Ref& at, const QString& property) {
  const QDBusMessage r = call(bus, at, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                              {kAccessible, property});
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
  return qvariant_cast<QDBusVariant>(r.arguments().constFirst()).variant().toString();
}

// Expects an array of (service, object path) structures. A failed call or any other reply shape
// gives no children.
std::vector<Ref> children(const QDBusConnection& bus, const Ref& at) {
  std::vector<Ref> out;
  const QDBusMessage r = call(bus, at, kAccessible, QStringLiteral("GetChildren"));
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return out;
  const QVariant first = r.arguments().constFirst();
  if (!first.canConvert<QDBusArgument>()) return out;
  const QDBusArgument arg = first.value<QDBusArgument>();
  if (arg.currentType() != QDBusArgument::ArrayType) return out;
  arg.beginArray();
  while (!arg.atEnd()) {
    Ref child;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> child.service >> path;
    arg.endStructure();
    child.path = path.path();
    out.push_back(child);
  }
  arg.endArray();
  return out;
}

// An empty address counts as no bus.
std::optional<QString> accessibilityBus() {
  QDBusConnection session = QDBusConnection::sessionBus();
  if (!session.isConnected()) return std::nullopt;
  const QDBusMessage r = call(session, {QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus")},
                              QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return std::nullopt;
  const QString address = r.arguments().constFirst().toString();
  if (address.isEmpty()) return std::nullopt;
  return address;
}

// Asks the bus daemon which process owns the service; 0 when it does not answer.
uint pidOf(const QDBusConnection& bus, const QString& service) {
  const QDBusMessage r = call(bus, {QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"),
                              {service});
  return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() ? r.arguments().constFirst().toUInt() : 0;
}

// Resolves the /proc/<pid>/exe link to its file name, so a link to /usr/bin/editor gives "editor".
// The result is "" for pid 0 or an unreadable link.
QString binaryOf(uint pid) {
  if (pid == 0) return {};
  return QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName();
}

// One Walker serves all of an application's windows, so the budget is shared across them.
class Walker {
 public:
  Walker(const QDBusConnection& bus, const AccessibleWalk& limits) : bus_(bus), limits_(limits) {}
  void walk(const Ref& at, int depth) {
    // The count rises before the check. With a budget of 3, the fourth element returns unread, and
    // a child past maxDepth still uses up budget even though it is not read.
    ++visited_;
    if (visited_ > limits_.nodeBudget || depth > limits_.maxDepth) return;
    const QString d = text(bus_, at, QStringLiteral("Description"));
    if (d.contains(QLatin1Char(','))) found << d;
    for (const Ref& child : children(bus_, at)) walk(child, depth + 1);
  }
  QStringList found;

 private:
  // Both are references, so a Walker must not outlive the bus or the limits it was given.
  const QDBusConnection& bus_;
  const AccessibleWalk& limits_;
  int visited_ = 0;
};

// A connection of its own for one reading, dropped at the end, so readings
// on pool threads never share one.
class Connection {
 public:
  // Qt returns an existing connection when asked for a name it already holds, so each instance
  // numbers its own name.
  explicit Connection(const QString& address)
      : name_(QStringLiteral("quillon-a11y-%1").arg(++counter_)), bus_(QDBusConnection::connectToBus(address, name_)) {}
  ~Connection() { QDBusConnection::disconnectFromBus(name_); }
  const QDBusConnection& bus() const { return bus_; }

 private:
  static inline std::atomic<int> counter_{0};
  QString name_;
  QDBusConnection bus_;
};
}  // namespace

QStringList AtSpiAccessibility::descriptions(const AppTest& isApp, const AccessibleWalk& walk) const {
  const std::optional<QString> address = accessibilityBus();
  if (!address) {
    // exchange makes the log appear once per instance, even across threads.
    if (!noBusLogged_.exchange(true))
      NSLog("Quillon: no accessibility bus (at-spi2-core not running); call rosters come from the window picture only");
    return {};
  }
  // The connection closes when this function returns, after found has been copied out.
  const Connection connection(*address);
  const QDBusConnection& bus = connection.bus();
  if (!bus.isConnected()) return {};
  const Ref registry{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
  for (const Ref& app : children(bus, registry)) {
    const uint pid = pidOf(bus, app.service);
    // This process is skipped even when it passes the test.
    if (pid == static_cast<uint>(::getpid())) continue;
    // The test receives "" as the binary when the pid is unknown.
    if (!isApp(binaryOf(pid), text(bus, app, QStringLiteral("Name")))) continue;
    Walker walker(bus, walk);
    for (const Ref& window : children(bus, app)) {
      // Titles are compared exactly.
      if (walk.skippedTitles.contains(text(bus, window, QStringLiteral("Name")))) continue;
      walker.walk(window, 0);
    }
    // The first matching application ends the search, even when it yields nothing.
    return walker.found;
  }
  return {};
}
