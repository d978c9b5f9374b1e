/*
 * Command-line tools that print plain lines and answer a process exit code. startup either reports
 * the open-at-login state of this copy or changes it through LoginItem, and then reports again.
 * keyringSelfTest checks whether the Secret Service can be reached for the shared keyring item.
 */
#include "app/EntryTools.h"

#include "core/Files.h"
#include "platform/keychain/SecretServiceStore.h"
#include "platform/loginitem/LoginItem.h"

#include <unistd.h>

namespace EntryTools {
void printLine(const QString& line) {
  // The newline is appended before the write, so the line and its end go out in a single writeAll
  // call.
  const QByteArray bytes = line.toUtf8() + '\n';
  Files::writeAll(STDOUT_FILENO, bytes.constData(), bytes.size());
}

namespace {
// The status's numeric value, matching the legend printed beside it.
QString statusWord(LoginItem::Status status) { return QString::number(static_cast<int>(status)); }

void startupReport(LoginItem& item, const QString& executable, const Print& print) {
  const bool installed = isInstalledCopy(executable);
  // A copy that is not installed always reports OFF, whatever the login item says.
  const bool on = installed && item.status() == LoginItem::Status::enabled;
  print(QStringLiteral("Open Quillon at login: ") + (on ? QStringLiteral("ON") : QStringLiteral("OFF")));
  print(QStringLiteral("bundle: ") + executable);
  // Only an installed copy goes on to ask for and print the login item status.
  if (!installed) return;
  const std::optional<LoginItem::Status> status = item.status();
  if (!status)
    print(QStringLiteral("login item status: not asked. Only an installed copy of Quillon asks the desktop about its "
                         "login item; this copy runs from ") +
          executable);
  else
    print(QStringLiteral("login item status: ") + statusWord(*status) +
          QStringLiteral(" (0 = not registered, 1 = enabled, 3 = the entry starts another copy)"));
}
}  // namespace

int startup(const CommandLine& line, LoginItem& item, const QString& executable, const Print& print) {
  const std::optional<QStringList> value = line.values(QStringLiteral("--startup"));
  // No value, or a next word that is another option, means "status"; any word other than on or off
  // also ends up in the report.
  const QString mode = value && !value->first().startsWith(QStringLiteral("--")) ? value->first() : QStringLiteral("status");
  if (mode != QLatin1String("on") && mode != QLatin1String("off")) {
    startupReport(item, executable, print);
    return 0;
  }
  if (!isInstalledCopy(executable)) {
    print(QStringLiteral("Only an installed copy of Quillon can start at login."));
    return 2;
  }
  const bool wantOn = mode == QLatin1String("on");
  const LoginItem::Change change = wantOn ? item.registerItem() : item.unregisterItem();
  // Exit codes: 1 when the desktop fails the change or the result differs from the request, 2 when
  // the copy is not installed or the change is refused, 0 otherwise.
  if (change.outcome == LoginItem::Outcome::failed) {
    print(QStringLiteral("the desktop refused the change: ") + change.error);
    return 1;
  }
  if (change.outcome == LoginItem::Outcome::refused) {
    print(QStringLiteral("Only an installed copy of Quillon asks the desktop about its login item; this copy runs "
                         "from ") +
          executable + QLatin1Char('.'));
    return 2;
  }
  startupReport(item, executable, print);
  // Checked after the change: a reported success still answers 1 if the item's state does not
  // match the request.
  const bool isOn = item.status() == LoginItem::Status::enabled;
  return isOn == wantOn ? 0 : 1;
}

int keyringSelfTest(const Print& print) {
  const SecretServiceStore::Reach reach = SecretServiceStore::reach(sharedKeyringService, sharedKeyringAccount);
  // Present and absent both count as reachable and exit 0; only unreachable prints the error and
  // exits 3.
  switch (reach.kind) {
    case SecretServiceStore::Reach::Kind::present:
      print(QStringLiteral("keyring: reachable (present)"));
      return 0;
    case SecretServiceStore::Reach::Kind::absent:
      print(QStringLiteral("keyring: reachable (not on this computer yet)"));
      return 0;
    case SecretServiceStore::Reach::Kind::unreachable:
      break;
  }
  print(QStringLiteral("keyring: NOT MEASURED (") + reach.error + QLatin1Char(')'));
  return 3;
}
}  // namespace EntryTools
