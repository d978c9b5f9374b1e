/*
 * Stores generic passwords in the Secret Service through libsecret's synchronous calls, keyed by
 * "service" and "account" string attributes under one schema. set always clears any existing item
 * before storing, so an empty value acts as a removal. get searches without unlocking, so locked
 * items read as absent, and bytes that are not valid UTF-8 also read as absent. Every failure in
 * available, set, get and remove goes to noteFailure, which logs only the first one for the
 * object's lifetime. reach is static and reports its own errors instead.
 */
#include "platform/keychain/SecretServiceStore.h"

#include "core/Bundle.h"
#include "core/Log.h"

#include <libsecret/secret.h>

namespace {
const SecretSchema* schema() {
  // The attribute list ends with a null name, which marks its end for libsecret.
  static const SecretSchema s = {
      "io.quillon.Quillon.GenericPassword",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}
}  // namespace

void SecretServiceStore::noteFailure(const char* what, const char* message) const {
  // The message names the failure only, never the secret.
  if (!reported_.exchange(true))
    NSLog("Quillon: keychain: the Secret Service did not answer (%@: %@); secrets read as not set", what,
          message ? message : "unknown error");
}

bool SecretServiceStore::available() const {
  GError* error = nullptr;
  // Connects without opening a session, since only reachability is checked here. The service
  // reference is released again on success.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error) {
    noteFailure("connect", error->message);
    g_error_free(error);
  }
  if (!service) return false;
  g_object_unref(service);
  return true;
}

void SecretServiceStore::set(const QString& service, const QString& account, const QString& value) {
  // Clearing first keeps at most one item under this schema and these attributes.
  remove(service, account);
  if (value.isEmpty()) return;  // storing an empty value is a removal
  const QByteArray s = service.toUtf8(), a = account.toUtf8(), v = value.toUtf8();
  // The visible label, for example account "default" and service "model" gives "default (model)".
  const QByteArray label = QStringLiteral("%1 (%2)").arg(account, service).toUtf8();
  GError* error = nullptr;
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), v.constData(), nullptr, &error,
                             "service", s.constData(), "account", a.constData(), nullptr);
  if (error) {
    noteFailure("store", error->message);
    g_error_free(error);
  }
}

// Reads without unlocking: a locked collection would otherwise raise the
// desktop's unlock prompt and block the caller (the launch's main thread)
// until someone answers it. A locked item reads as not set; the owner's own
// action (storing a key) may unlock the keyring.
std::optional<QString> SecretServiceStore::get(const QString& service, const QString& account) const {
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  GError* error = nullptr;
  // An open session is needed for secrets to be transferred by the search below.
  SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!secrets) {
    noteFailure("lookup", error ? error->message : nullptr);
    if (error) g_error_free(error);
    return std::nullopt;
  }
  // The table has no destroy functions, so it only borrows the s and a buffers, which outlive it
  // here.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.constData()));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.constData()));
  // LOAD_SECRETS without UNLOCK: locked items come back with no secret instead of raising a
  // prompt.
  GList* items = secret_service_search_sync(secrets, schema(), attributes, SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
  g_hash_table_unref(attributes);
  // A search error is only logged, and a null item list then makes the loop below do nothing.
  if (error) {
    noteFailure("lookup", error->message);
    g_error_free(error);
  }
  std::optional<QByteArray> bytes;
  // The first item that has a loaded secret wins.
  for (GList* it = items; it && !bytes; it = it->next) {
    SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(it->data));
    if (!value) continue;  // locked
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // The copy uses the reported length, so embedded zero bytes are kept.
    bytes = QByteArray(data, static_cast<qsizetype>(length));
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(secrets);
  if (!bytes) return std::nullopt;
  // Bytes that are not valid UTF-8 count as absent.
  const QString text = QString::fromUtf8(*bytes);
  // Invalid UTF-8 decodes to replacement characters and re-encodes differently. A lone 0xFF byte,
  // for example, comes back as EF BF BD, so the round trip fails.
  if (text.toUtf8() != *bytes) return std::nullopt;
  return text;
}

void SecretServiceStore::remove(const QString& service, const QString& account) {
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  GError* error = nullptr;
  // Removes items matching both attributes under the schema; when nothing matches, no error is
  // raised.
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
  if (error) {
    noteFailure("remove", error->message);
    g_error_free(error);
  }
}

SecretServiceStore::Reach SecretServiceStore::reach(const QString& service, const QString& account) {
  GError* error = nullptr;
  // Failures here are returned in the Reach result, not logged through noteFailure.
  SecretService* store = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  // Captures error by reference, so it also sees an error set later by the search, and frees it.
  auto failed = [&error] {
    Reach r{Reach::Kind::unreachable, error ? QString::fromUtf8(error->message) : QStringLiteral("no answer")};
    if (error) g_error_free(error);
    return r;
  };
  if (!store) return failed();
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  // No schema: an item stored by any program under these attributes counts.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.constData()));
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.constData()));
  // SECRET_SEARCH_ALL without UNLOCK or LOAD_SECRETS: locked items count as present and no secret
  // is read.
  GList* items = secret_service_search_sync(store, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  g_object_unref(store);
  if (error) {
    g_list_free_full(items, g_object_unref);
    return failed();
  }
  // Any matching item, even one in a locked collection, makes the result present.
  const bool present = items != nullptr;
  g_list_free_full(items, g_object_unref);
  return {present ? Reach::Kind::present : Reach::Kind::absent, {}};
}
