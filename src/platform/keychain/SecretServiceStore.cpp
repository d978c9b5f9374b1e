#include "platform/keychain/SecretServiceStore.h"

#include "core/Bundle.h"
#include "core/Log.h"

#include <libsecret/secret.h>

namespace {
const SecretSchema* schema() {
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
  remove(service, account);
  if (value.isEmpty()) return;  // storing an empty value is a removal
  const QByteArray s = service.toUtf8(), a = account.toUtf8(), v = value.toUtf8();
  const QByteArray label = QStringLiteral("%1 (%2)").arg(account, service).toUtf8();
  GError* error = nullptr;
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), v.constData(), nullptr, &error,
                             "service", s.constData(), "account", a.constData(), nullptr);
  if (error) {
    noteFailure("store", error->message);
    g_error_free(error);
  }
}

std::optional<QString> SecretServiceStore::get(const QString& service, const QString& account) const {
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                              a.constData(), nullptr);
  if (error) {
    noteFailure("lookup", error->message);
    g_error_free(error);
  }
  if (!secret) return std::nullopt;
  const QByteArray bytes(secret);
  secret_password_free(secret);
  // Bytes that are not valid UTF-8 count as absent.
  const QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() != bytes) return std::nullopt;
  return text;
}

void SecretServiceStore::remove(const QString& service, const QString& account) {
  const QByteArray s = service.toUtf8(), a = account.toUtf8();
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
  if (error) {
    noteFailure("remove", error->message);
    g_error_free(error);
  }
}
