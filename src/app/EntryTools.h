#pragma once
#include "app/Options.h"

#include <QString>
#include <functional>

class LoginItem;

// The option tools whose bodies belong to the entry: each prints plain lines
// through `print` and answers the process exit code.
namespace EntryTools {
using Print = std::function<void(const QString&)>;

// One line on standard output, written whole.
void printLine(const QString& line);

// "--startup [status|on|off]": shows or changes the open-at-login state of
// this copy (`executable`).
int startup(const CommandLine& line, LoginItem& item, const QString& executable, const Print& print);

// The shared keyring item that the account service keeps beside its own.
inline const QString sharedKeyringService = QStringLiteral("io.quillon.shared-keyring");
inline const QString sharedKeyringAccount = QStringLiteral("keyring");
// "--selftest-keyring": the Secret Service is reached without reading a secret.
int keyringSelfTest(const Print& print);
}  // namespace EntryTools
