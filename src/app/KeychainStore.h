#pragma once
#include "core/Bundle.h"
#include "platform/keychain/SecretStore.h"

#include <QString>
#include <optional>

// The application's own secrets (the OpenAI key, the HubSpot token) as
// generic-password items under the bundle identifier.
class KeychainStore {
 public:
  explicit KeychainStore(SecretStore& store, QString service = Bundle::id())
      : store_(store), service_(std::move(service)) {}

  static constexpr char openaiKey[] = "openai_api_key";
  static constexpr char hubspotToken[] = "hubspot_token";

  // An empty value removes the item.
  void set(const QString& key, const QString& value) { store_.set(service_, key, value); }
  std::optional<QString> get(const QString& key) const { return store_.get(service_, key); }
  void remove(const QString& key) { store_.remove(service_, key); }
  const QString& service() const { return service_; }

 private:
  SecretStore& store_;
  QString service_;
};

// What the console shows of the stored secrets, never a whole key.
struct KeyState {
  bool openaiKeySet = false;
  QString openaiKeyHint;  // "…" and the last four characters, or empty
  bool hubspotSet = false;

  static KeyState read(const KeychainStore& keychain) {
    KeyState s;
    const QString k = keychain.get(QString::fromLatin1(KeychainStore::openaiKey)).value_or(QString());
    s.openaiKeySet = !k.isEmpty();
    s.openaiKeyHint = k.size() >= 4 ? QStringLiteral("\u2026") + k.right(4) : QString();
    s.hubspotSet = !keychain.get(QString::fromLatin1(KeychainStore::hubspotToken)).value_or(QString()).isEmpty();
    return s;
  }
};
