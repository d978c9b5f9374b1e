#pragma once
#include "platform/keychain/SecretStore.h"

#include <QString>
#include <atomic>

// The freedesktop Secret Service (gnome-keyring, KeePassXC, KWallet) through
// libsecret. There is no plain-file fallback: without a running, unlocked
// service every secret reads as not set, and that is logged once. Reads never
// unlock (no prompt); stores and removals may, as the owner's own action.
class SecretServiceStore final : public SecretStore {
 public:
  bool available() const override;
  void set(const QString& service, const QString& account, const QString& value) override;
  std::optional<QString> get(const QString& service, const QString& account) const override;
  void remove(const QString& service, const QString& account) override;

  // Whether an item with these attributes is in the store, asked without
  // unlocking anything or reading its secret.
  struct Reach {
    enum class Kind { present, absent, unreachable } kind = Kind::unreachable;
    QString error;  // why the store could not be asked
  };
  static Reach reach(const QString& service, const QString& account);

 private:
  void noteFailure(const char* what, const char* message) const;
  mutable std::atomic<bool> reported_{false};
};
