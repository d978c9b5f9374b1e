/*
 * Tests KeychainStore over a fake secret store: an empty value removes the item, KeyState gives
 * only a set flag and a short hint, items belong to this store's own service, and a locked store
 * reads as unset.
 */
#include "app/KeychainStore.h"
#include "platform/keychain/FakeSecretStore.h"

#include <gtest/gtest.h>

TEST(KeychainStore, EmptyValueRemovesAndStateShowsOnlyAHint) {
  FakeSecretStore secrets;
  KeychainStore keychain(secrets);
  const QString openai = QString::fromLatin1(KeychainStore::openaiKey);

  struct Case {
    QString stored;
    bool set;
    QString hint;
  };
  // A hint is an ellipsis and the last four characters, so "sk-abcdef1234" gives "…1234"; "abc",
  // under four characters, is set but has no hint.
  const Case cases[] = {
      {QStringLiteral("sk-abcdef1234"), true, QStringLiteral("\u20261234")},
      {QStringLiteral("abcd"), true, QStringLiteral("\u2026abcd")},
      {QStringLiteral("abc"), true, QString()},
      {QString(), false, QString()},
  };
  for (const Case& c : cases) {
    keychain.set(openai, c.stored);
    const KeyState s = KeyState::read(keychain);
    EXPECT_EQ(s.openaiKeySet, c.set) << c.stored.toStdString();
    EXPECT_EQ(s.openaiKeyHint, c.hint) << c.stored.toStdString();
  }
  // The final empty value removed the only item, leaving the fake store empty.
  EXPECT_EQ(secrets.count(), 0u);

  keychain.set(QString::fromLatin1(KeychainStore::hubspotToken), QStringLiteral("t1"));
  keychain.set(QString::fromLatin1(KeychainStore::hubspotToken), QStringLiteral("t2"));
  // Setting the same account twice overwrites one item instead of adding a second.
  EXPECT_EQ(secrets.count(), 1u);
  EXPECT_TRUE(KeyState::read(keychain).hubspotSet);

  // Another service's item with the same account is neither read nor removed.
  secrets.set(QStringLiteral("other.app"), openai, QStringLiteral("theirs"));
  EXPECT_FALSE(keychain.get(openai).has_value());
  keychain.remove(openai);
  EXPECT_EQ(secrets.get(QStringLiteral("other.app"), openai), QStringLiteral("theirs"));

  secrets.locked = true;  // a locked store reads as not set
  EXPECT_FALSE(KeyState::read(keychain).hubspotSet);
}
