/*
 * Finds the names the account's owner goes by. The full name comes from the passwd entry's comment
 * field. The list settings are read leniently, and repeats are dropped without regard to case.
 */
#include "core/SystemUser.h"

#include "core/Settings.h"

#include <QJsonArray>
#include <pwd.h>
#include <unistd.h>
#include <vector>

QString SystemUser::fullName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it sets no limit; 16384 bytes is used then.
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  // A failed lookup, a missing entry or a missing comment field gives an empty name.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_gecos)
    return {};
  return QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
}

namespace {
// A list setting's non-empty names, trimmed, each once (case aside), in order.
QStringList storedNames(const UserDefaults& settings, const QString& key) {
  QStringList names;
  if (const std::optional<QJsonValue> stored = settings.object(key); stored && stored->isArray())
    for (const QJsonValue& v : stored->toArray()) {
      const QString name = v.toString().trimmed();
      // Items that are not text read as empty and are skipped. A later "ann" after "Ann" is
      // dropped, so the first spelling is kept.
      if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive)) names << name;
    }
  return names;
}
}  // namespace

QStringList SystemUser::ownerNames(const UserDefaults& settings, const QString& accountName) {
  QStringList names = storedNames(settings, QStringLiteral("ownerNames"));
  const QString account = accountName.trimmed();
  if (!account.isEmpty() && !names.contains(account, Qt::CaseInsensitive)) names << account;
  return names;
}

QStringList SystemUser::familyNames(const UserDefaults& settings) {
  return storedNames(settings, QStringLiteral("familyNames"));
}
