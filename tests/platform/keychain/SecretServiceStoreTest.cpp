#include "platform/keychain/FakeSecretStore.h"
#include "platform/keychain/SecretServiceStore.h"

#include <gtest/gtest.h>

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
