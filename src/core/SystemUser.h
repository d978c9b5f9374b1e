#pragma once
#include <QString>
#include <QStringList>

class UserDefaults;

// The person this desktop account belongs to.
namespace SystemUser {
// The full name of the account's passwd entry (its comment field up to the
// first comma); empty when the entry has none.
QString fullName();
// The names the owner goes by: the setting "ownerNames" (a list, empty by
// default) in its order, then the account's full name when it is not
// listed already. No name is built in.
QStringList ownerNames(const UserDefaults& settings, const QString& accountName = fullName());
// The owner's family as named in the setting "familyNames" (a list, empty by
// default), trimmed, each once.
QStringList familyNames(const UserDefaults& settings);
}  // namespace SystemUser
