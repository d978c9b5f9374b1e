/*
 * Tests the ConversationDocs helpers for one conversation's document: saving and reading the file,
 * building and parsing conversation keys, keeping citation line numbers in range, reading the
 * engine's plan answer into a Plan, writing notes into a document, and reading and writing the
 * polish state. Each test writes real files under a fresh TestEnv directory and checks the bytes,
 * file mode or JSON that come back, including how badly typed or damaged input falls back to
 * defaults.
 */
#include "docs/DocFile.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ConversationDocs;

namespace {
// Path of the document for one fixed key under the given record root; docPath alone decides where
// in the root that is.
QString docIn(const QString& root) { return docPath(root, QStringLiteral("conv-2027-01-15-1800000000")); }
}  // namespace

TEST(DocFile, SavesCompactSortedPrivateWithKeyBuiltAndModel) {
  const QString path = docIn(TestEnv::freshDir());
  QJsonObject doc{{QStringLiteral("x"), 1}};
  EXPECT_TRUE(save(path, QStringLiteral("conv-2027-01-15-1800000000"), doc, 1800000100.5));
  // The expected bytes show the saved form: no spaces, keys in sorted order, key and built added,
  // and the on-device model name filled in because doc named no model.
  EXPECT_EQ(TestEnv::readFile(path),
            QByteArray("{\"built\":1800000100.5,\"key\":\"conv-2027-01-15-1800000000\",\"model\":\"Apple on-device\","
                       "\"x\":1}"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // Only the owner may read or write the saved file: mode 0600, with no group or other access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read(path), doc);

  // A model already named stays; every other key is written back as it was.
  doc.insert(QStringLiteral("model"), QStringLiteral("Local model"));
  // The second save uses a new built time while doc now names a model, which must survive instead
  // of being replaced by the default.
  save(path, QStringLiteral("conv-2027-01-15-1800000000"), doc, 1800000200);
  EXPECT_EQ(read(path).value(QStringLiteral("model")).toString(), QStringLiteral("Local model"));
  EXPECT_EQ(read(path).value(QStringLiteral("x")).toInt(), 1);
  // A readable file is simply overwritten, so no .bad copy is made.
  EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bad")));
}

// The engine writes this file too: what we cannot read is kept aside, never
// overwritten, and an older copy aside gives way to the newer one.
TEST(DocFile, AFileThatIsNoDocumentIsKeptAsideBeforeTheFreshSave) {
  const QString path = docIn(TestEnv::freshDir());
  // A stale .bad copy exists first, so each pass also checks that the newest unreadable content
  // replaces it.
  TestEnv::writeFile(path + QStringLiteral(".bad"), "older");
  // Three unreadable shapes: a JSON array instead of an object, truncated JSON, and an empty file.
  for (const QByteArray& damaged : {QByteArray("[1]"), QByteArray("{\"notes\": {"), QByteArray()}) {
    TestEnv::writeFile(path, damaged);
    // read treats each of them as no document and returns an empty object.
    EXPECT_TRUE(read(path).isEmpty());
    QJsonObject doc;
    save(path, QStringLiteral("conv-2027-01-15-1800000000"), doc, 1);
    EXPECT_EQ(read(path).value(QStringLiteral("key")).toString(), QStringLiteral("conv-2027-01-15-1800000000"));
    // The damaged bytes were moved aside before the fresh save, replacing whatever .bad held
    // before.
    EXPECT_EQ(TestEnv::readFile(path + QStringLiteral(".bad")), damaged);
  }
  // A file that does not exist reads as empty too.
  EXPECT_TRUE(read(path + QStringLiteral(".missing")).isEmpty());
}

TEST(DocFile, KeysNameTheWholeStartSecond) {
  // The key keeps only the whole seconds of the start: 1800000000.9 becomes 1800000000, and
  // startOf returns that value as a double.
  EXPECT_EQ(key(QStringLiteral("2027-01-15"), 1800000000.9), QStringLiteral("conv-2027-01-15-1800000000"));
  EXPECT_EQ(startOf(QStringLiteral("conv-2027-01-15-1800000000")), 1800000000.0);
  // startOf needs digits after the last dash; a non-numeric tail, or no dash at all, gives
  // nullopt.
  EXPECT_FALSE(startOf(QStringLiteral("conv-2027-01-15-x")).has_value());
  EXPECT_FALSE(startOf(QStringLiteral("nodash")).has_value());

  // isKey accepts only the exact shape: the prefix, two-digit middle fields and a non-empty
  // number; path pieces, a trailing newline, a one-digit field, a missing number or an extra
  // leading character are all rejected.
  const std::pair<const char*, bool> keys[] = {
      {"conv-2027-01-15-1800000000", true}, {"conv-2027-01-15-1", true},
      {"conv-../../x-1", false},            {"conv-2027-01-15-1800000000\n", false},
      {"conv-2027-1-15-1", false},          {"conv-2027-01-15-", false},
      {"xconv-2027-01-15-1", false},        {"conv-2027-01-15-1/../../a", false},
  };
  for (const auto& [k, valid] : keys) EXPECT_EQ(isKey(QString::fromUtf8(k)), valid) << k;
}

TEST(DocFile, CitationsStayOnlyWithinTheNumberedLines) {
  struct Case {
    int first, last;
    QJsonValue line, stored;
  };
  // lineOf keeps a citation only when it is a whole number within first..last inclusive: with
  // 3..40, 3 and 40 stay while 2 and 99 go. Strings, fractions, null and 1e12 become null. With
  // first above last, as in 5,3, only 5 itself is kept, and 0,0 keeps 0.
  const Case cases[] = {
      {3, 40, 99, QJsonValue::Null}, {3, 40, 40, 40}, {3, 40, 3, 3},  {3, 40, 2, QJsonValue::Null},
      {3, 40, QStringLiteral("7"), QJsonValue::Null}, {3, 40, 7.5, QJsonValue::Null},
      {3, 40, QJsonValue::Null, QJsonValue::Null},    {5, 3, 5, 5},   {5, 3, 4, QJsonValue::Null},
      {5, 3, 6, QJsonValue::Null},                    {0, 0, 0, 0},   {3, 40, 1e12, QJsonValue::Null},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lineOf(c.line, c.first, c.last), c.stored) << c.first << "," << c.last << " " << c.line.toDouble();
}

TEST(DocFile, PlanReadsEachKeyOrItsDefault) {
  // An empty answer gives every default: not usable, all flags false, a zero line range, no text
  // hash, no lines and no polish items.
  const Plan empty = Plan::of({});
  EXPECT_FALSE(empty.usable());
  EXPECT_FALSE(empty.kept || empty.notesNeeded || empty.upgrade);
  EXPECT_EQ(empty.firstLine + empty.lastLine, 0);
  EXPECT_FALSE(empty.textHash.has_value());
  EXPECT_TRUE(empty.numbered.isEmpty() && empty.polishTodo.empty());

  // Each field here has a wrong or mixed type; the plan still reads, and each bad field falls back
  // to its default on its own.
  const auto answer = QJsonDocument::fromJson(R"({"ok": true, "docs_path": "/r/d.json", "kept": "yes",
      "numbered": ["[1] A: hi", 2], "first_line": 1, "last_line": 2.5, "from": 10.5, "to": "20",
      "polish_todo": [{"hash": "h", "text": "t"}, {"hash": 1, "text": "t"}, "x", {"hash": "g", "text": "u"}]})")
                          .object();
  const Plan plan = Plan::of(answer);
  // Usable needs ok true and a docs_path; the badly typed fields do not affect it.
  EXPECT_TRUE(plan.usable());
  EXPECT_FALSE(plan.kept);
  EXPECT_EQ(plan.numbered, QStringList{QStringLiteral("[1] A: hi")});
  EXPECT_EQ(plan.firstLine, 1);
  // 2.5 is not a whole number, so last_line stays 0; "20" is a string, so to stays 0, while from
  // keeps its fraction, 10.5.
  EXPECT_EQ(plan.lastLine, 0);
  EXPECT_EQ(plan.from, 10.5);
  EXPECT_EQ(plan.to, 0);
  // Items that are no passage keep their place: the build counts them.
  ASSERT_EQ(plan.polishTodo.size(), 4u);
  EXPECT_EQ(plan.polishTodo[0]->hash, QStringLiteral("h"));
  // An item whose hash is not a string, or that is not an object, is kept as an empty slot, so
  // item 3 still sits at index 3.
  EXPECT_FALSE(plan.polishTodo[1] || plan.polishTodo[2]);
  EXPECT_EQ(plan.polishTodo[3]->text, QStringLiteral("u"));
  // ok alone, or ok given as 1 instead of true, is not usable.
  EXPECT_FALSE(Plan::of({{QStringLiteral("ok"), true}}).usable());
  EXPECT_FALSE(Plan::of({{QStringLiteral("ok"), 1}, {QStringLiteral("docs_path"), QStringLiteral("p")}}).usable());
}

TEST(DocFile, NewNotesWithoutATextHashDropTheOldOne) {
  QJsonObject doc{{QStringLiteral("notes_hash"), QStringLiteral("old")}, {QStringLiteral("model"), QStringLiteral("m")}};
  // The default Plan only supplies the text hash that putNotes copies into notes_hash.
  Plan plan;
  plan.textHash = QStringLiteral("new");
  putNotes(doc, QJsonObject{{QStringLiteral("decisions"), QJsonArray()}}, QStringLiteral("Local model"), plan);
  EXPECT_EQ(doc.value(QStringLiteral("notes_hash")).toString(), QStringLiteral("new"));
  plan.textHash.reset();
  // With no text hash the old notes_hash is removed, and the model field becomes the model named
  // in this call.
  putNotes(doc, QJsonObject(), QString::fromLatin1(onDeviceModel), plan);
  EXPECT_FALSE(doc.contains(QStringLiteral("notes_hash")));
  EXPECT_EQ(doc.value(QStringLiteral("model")).toString(), QStringLiteral("Apple on-device"));
  EXPECT_EQ(doc.value(QStringLiteral("notes")).toObject(), QJsonObject());
}

TEST(DocFile, PolishStateReadsOnlyItsOwnShapesAndKeepsTheLatestRefused) {
  QJsonObject doc;
  QStringList refused;
  // 1990 old refused hashes plus 20 new ones make 2010; putInto keeps the newest 2000, dropping
  // old0 through old9, so the kept list starts at old10 and ends at new19.
  for (int i = 0; i < 1990; ++i) refused << QStringLiteral("old%1").arg(i);
  doc.insert(QStringLiteral("polish_refused"), QJsonArray::fromStringList(refused));
  doc.insert(QStringLiteral("polish"), QJsonObject{{QStringLiteral("a"), QStringLiteral("A")}});
  PolishState state = PolishState::of(doc);
  EXPECT_EQ(state.polish.value(QStringLiteral("a")), QStringLiteral("A"));
  for (int i = 0; i < 20; ++i) state.refused << QStringLiteral("new%1").arg(i);
  state.putInto(doc);
  const QJsonArray kept = doc.value(QStringLiteral("polish_refused")).toArray();
  ASSERT_EQ(kept.size(), 2000);
  EXPECT_EQ(kept.first().toString(), QStringLiteral("old10"));
  EXPECT_EQ(kept.last().toString(), QStringLiteral("new19"));

  // A polish object with any non-string value, or a refused list with any non-string, is dropped
  // whole, not filtered item by item.
  const QJsonObject odd{{QStringLiteral("polish"), QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("B")}}},
                        {QStringLiteral("polish_refused"), QJsonArray{QStringLiteral("h"), 2}}};
  EXPECT_TRUE(PolishState::of(odd).polish.isEmpty());
  EXPECT_TRUE(PolishState::of(odd).refused.isEmpty());
  // A polish field that is an array instead of an object also reads as empty.
  EXPECT_TRUE(PolishState::of({{QStringLiteral("polish"), QJsonArray()}}).polish.isEmpty());
}
