/*
 * Tests how SystemUser builds the owner and family name lists from a settings file and an account
 * name, reading each case through a fresh UserDefaults on the same file.
 */
#include "core/Settings.h"
#include "core/SystemUser.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

TEST(SystemUser, OwnerNamesAreTheSettingThenTheAccountNameAndNothingBuiltIn) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/s.json");
  // Across the cases a stored list is trimmed, loses its empty entries and drops repeats
  // regardless of case, keeping the first spelling. The account name is used only when the setting
  // gives no list, and a text in place of a list counts as none.
  struct Case {
    const char* stored;  // the settings file
    const char* account;
    QStringList names;
  } cases[] = {
      {"{}", "", {}},
      {"{}", "Avery Quill", {QStringLiteral("Avery Quill")}},
      {R"({"ownerNames": ["Avery", " Av ", "", "avery"]})", "", {QStringLiteral("Avery"), QStringLiteral("Av")}},
      {R"({"ownerNames": ["Avery", "Avery Quill"]})", "avery quill", {QStringLiteral("Avery"), QStringLiteral("Avery Quill")}},
      {R"({"ownerNames": "Avery"})", "Sam", {QStringLiteral("Sam")}},  // not a list
  };
  for (const Case& c : cases) {
    TestEnv::writeFile(path, c.stored);
    const UserDefaults settings(path);
    EXPECT_EQ(SystemUser::ownerNames(settings, QString::fromUtf8(c.account)), c.names) << c.stored << " " << c.account;
  }
}

TEST(SystemUser, FamilyNamesAreTheSettingOnly) {
  const QString path = TestEnv::freshDir() + QStringLiteral("/s.json");
  TestEnv::writeFile(path, "{}");
  EXPECT_TRUE(SystemUser::familyNames(UserDefaults(path)).isEmpty());
  TestEnv::writeFile(path, R"({"familyNames": ["Robin", " robin ", "", "Kit"], "ownerNames": ["Avery"]})");
  // familyNames applies the same cleanup but reads only familyNames, ignoring ownerNames.
  EXPECT_EQ(SystemUser::familyNames(UserDefaults(path)), (QStringList{QStringLiteral("Robin"), QStringLiteral("Kit")}));
}
