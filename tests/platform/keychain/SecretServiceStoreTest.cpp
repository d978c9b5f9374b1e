#include "platform/keychain/FakeSecretStore.h"
#include "platform/keychain/SecretServiceStore.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <thread>

namespace {
// The same contract for the real store and the fake.
void checkContract(SecretStore& store) {
  const QString svc = QStringLiteral("io.quillon.Quillon.test"), other = QStringLiteral("io.quillon.Other.test");
  const QString acct = QStringLiteral("openai_api_key");
  store.set(svc, acct, QStringLiteral("sk-first"));
  store.set(svc, acct, QStringLiteral("sk-second \u00e9"));
  EXPECT_EQ(store.get(svc, acct), QStringLiteral("sk-second \u00e9"));
  store.set(other, acct, QStringLiteral("theirs"));
  store.set(svc, acct, QString());  // empty value removes
  EXPECT_FALSE(store.get(svc, acct).has_value());
  EXPECT_EQ(store.get(other, acct), QStringLiteral("theirs"));
  store.remove(other, acct);
  EXPECT_FALSE(store.get(other, acct).has_value());
  store.remove(svc, QStringLiteral("never-stored"));  // silent
}
}  // namespace

TEST(SecretStore, RealSecretServiceRoundTrip) {
  SecretServiceStore store;
  ASSERT_TRUE(store.available()) << "no Secret Service in this session";
  checkContract(store);
}

TEST(SecretStore, FakeBehavesTheSame) {
  FakeSecretStore store;
  checkContract(store);
}

namespace {
// Counts the requests to unlock a collection on the session bus, seen as a
// bus monitor: a lookup must never make one (its prompt blocks the caller).
class UnlockRequests {
 public:
  UnlockRequests() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus_) return;
    g_dbus_connection_add_filter(bus_, &UnlockRequests::seen, this, nullptr);
    const gchar* rules[] = {"type='method_call',interface='org.freedesktop.Secret.Service',member='Unlock'",
                            "type='method_call',interface='org.freedesktop.Secret.Prompt'", nullptr};
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                                  g_variant_new("(^asu)", rules, 0u), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    monitoring_ = reply != nullptr;
    if (reply) g_variant_unref(reply);
    if (error) g_error_free(error);
  }
  ~UnlockRequests() {
    if (bus_) g_object_unref(bus_);
  }
  bool monitoring() const { return monitoring_; }
  std::atomic<int> count{0};

 private:
  static GDBusMessage* seen(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    ++static_cast<UnlockRequests*>(self)->count;
    g_object_unref(message);
    return nullptr;  // a monitor never answers
  }
  GDBusConnection* bus_ = nullptr;
  bool monitoring_ = false;
};
}  // namespace

// A locked keyring reads as "not set", and the lookup never asks for an
// unlock: on a desktop the unlock prompt would block the launch's main thread.
TEST(SecretStore, ALockedKeyringReadsAsNotSetWithoutAskingToUnlock) {
  SecretServiceStore store;
  ASSERT_TRUE(store.available()) << "no Secret Service in this session";
  const QString svc = QStringLiteral("io.quillon.Quillon.test"), acct = QStringLiteral("hubspot_token");
  store.set(svc, acct, QStringLiteral("tok"));
  ASSERT_EQ(store.get(svc, acct), QStringLiteral("tok"));

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
  ASSERT_TRUE(service);
  GList* collections = secret_service_get_collections(service);
  ASSERT_EQ(secret_service_lock_sync(service, collections, nullptr, nullptr, &error), g_list_length(collections));
  g_list_free_full(collections, g_object_unref);
  g_object_unref(service);

  UnlockRequests unlocks;
  ASSERT_TRUE(unlocks.monitoring());
  EXPECT_FALSE(store.get(svc, acct).has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a request would have reached the monitor
  EXPECT_EQ(unlocks.count, 0) << "the lookup asked to unlock the keyring";
}
