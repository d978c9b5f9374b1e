// The rules that shape Remember items: the owner's voice, what is worth
// keeping, repeats, and the merge of model and keyword items.
#include "dayrecord/DayMemory.h"

#include <gtest/gtest.h>

namespace {
// The owner's names as every rule receives them. The single entry is matched as a whole word, so
// longer names that start with it are left alone.
const QStringList owner{QStringLiteral("Dorian")};

// Builds an item with its kind first and its text second, both read as UTF-8.
RememberItem item(const char* kind, const char* text) { return {QString::fromUtf8(kind), QString::fromUtf8(text)}; }

std::vector<RememberNote> notesOf(std::initializer_list<const char*> texts) {
  std::vector<RememberNote> out;
  for (const char* t : texts) out.push_back({0, 0, 0, QStringLiteral("todo"), QString::fromUtf8(t), QStringLiteral("keywords"), {}});
  return out;
}

// Keeps the surviving texts in their order, so a test can check both which notes stayed and which
// wording of a repeat won.
QStringList textsOf(const std::vector<RememberNote>& notes) {
  QStringList out;
  for (const RememberNote& n : notes) out << n.text;
  return out;
}
}  // namespace

// The cases expect the following. A leading owner name followed by "will", "is going to" or "needs
// to" is dropped, and the verb after it is capitalised. An owner name right after a verb such as
// "Meet" is dropped, and anywhere else it becomes "you". Matching ignores case. Person items and
// names that merely begin with the owner's are untouched.
TEST(RememberRules, OwnVoice) {
  struct Case {
    RememberItem in;
    RememberItem out;
  };
  const Case cases[] = {
      {item("promise", "Dorian will meet at the cafe on 20th tomorrow"), item("todo", "Meet at the cafe on 20th tomorrow")},
      {item("todo", "Meet Dorian at the cafe on 20th"), item("todo", "Meet at the cafe on 20th")},
      {item("promise", "Test Partner will meet Dorian at the cafe"), item("promise", "Test Partner will meet you at the cafe")},
      {item("promise", "Test Partner will email the contract by Friday"),
       item("promise", "Test Partner will email the contract by Friday")},
      {item("todo", "Dorian is going to call the accountant"), item("todo", "Call the accountant")},
      {item("todo", "dorian needs to book flights"), item("todo", "Book flights")},
      {item("todo", "Call with Dorian about the lease"), item("todo", "Call with you about the lease")},
      {item("person", "Meet Dorian at the cafe"), item("person", "Meet Dorian at the cafe")},
      {item("todo", "Dorianne will call"), item("todo", "Dorianne will call")},
  };
  // Streaming the input text makes a failure name its case.
  for (const Case& c : cases) EXPECT_EQ(DayMemory::ownVoice(c.in, owner), c.out) << c.in.text.toStdString();
  // With no owner names there is nothing to rewrite, so the item comes back unchanged.
  EXPECT_EQ(DayMemory::ownVoice(item("promise", "Dorian will call"), {}), item("promise", "Dorian will call"));
  // Names with pattern characters are taken literally.
  EXPECT_EQ(DayMemory::ownVoice(item("todo", "Email J.R. the notes"), {QStringLiteral("J.R.")}),
            item("todo", "Email the notes"));
  // The dot in "J.R" must not match any character, so "JXR" stays. The name is therefore matched
  // as literal text, not as a pattern.
  EXPECT_EQ(DayMemory::ownVoice(item("todo", "Email JXR the notes"), {QStringLiteral("J.R")}),
            item("todo", "Email JXR the notes"));
}

TEST(RememberRules, WorthKeeping) {
  struct Case {
    RememberItem item;
    bool keep;
  };
  const Case cases[] = {
      {item("person", "Test User"), false},
      {item("date", "Friday"), false},
      {item("date", "Friday 4pm"), false},
      {item("date", "Walkthrough Friday 4pm"), true},
      {item("person", "Test User's daughter starts college in August"), true},
      {item("todo", "Call Mom"), true},
      {item("todo", "Call"), false},
      {item("person", "Dorian prefers tea"), false},
      {item("person", "Dorian's sister lives in Leeds"), false},
      {item("person", "Doriana works at the bank"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(DayMemory::worthKeeping(c.item, owner), c.keep) << c.item.text.toStdString();
}

// dedupe takes the fresh notes, the texts already kept and the owner names. When wordings of one
// plan repeat, the first fresh wording survives, even when a later one carries more words.
TEST(RememberRules, DedupeDropsRepeatsAndKeepsDifferences) {
  // Three wordings of one plan give one note.
  EXPECT_EQ(textsOf(DayMemory::dedupe(notesOf({"Meet Dorian at the cafe on 20th.",
                                               "Dorian will meet at the cafe on 20th tomorrow.",
                                               "Meet Dorian at the cafe on 20th tomorrow."}),
                                      {}, owner)),
            QStringList{QStringLiteral("Meet Dorian at the cafe on 20th.")});
  // Different times, numbers or a negation keep both.
  const auto six = notesOf({"Call the dentist Monday", "Call the dentist Friday", "Send the Q1 board deck",
                            "Send the Q4 board deck", "Send the contract to Test User",
                            "Do not send the contract to Test User"});
  // A different weekday, Q1 against Q4, and the added "Do not" each make the notes count as
  // different, so all six survive.
  EXPECT_EQ(DayMemory::dedupe(six, {}, owner).size(), 6u);

  struct Pair {
    const char* kept;
    const char* fresh;
    bool stays;
  };
  // In each pair, the fresh text is checked against one kept text, and `stays` says whether the
  // fresh note survives. Reordered words and a change of case count as repeats, while other days,
  // amounts or a negation do not.
  const Pair pairs[] = {
      {"Call the landlord on Monday", "Call the landlord on Friday", true},
      {"Pay 50 dollars for parking", "Pay 40 dollars for parking", true},
      {"Don't send the contract", "Send the contract", true},
      {"Email the signed contract to the builder", "Email the builder the signed contract", false},
      {"Call the bank", "call the bank", false},
  };
  for (const Pair& p : pairs)
    EXPECT_EQ(DayMemory::dedupe(notesOf({p.fresh}), {QString::fromUtf8(p.kept)}, owner).size(), p.stays ? 1u : 0u)
        << p.fresh;

  // The wording that adds a leading "Decide to" repeats the first note and is dropped. The
  // unrelated note keeps its place after the first.
  EXPECT_EQ(textsOf(DayMemory::dedupe(notesOf({"Switch from 60GB models to a different type of machine.",
                                               "Decide to switch from 60GB models to a different type of machine.",
                                               "Send Test User the floor plan tonight."}),
                                      {}, owner)),
            (QStringList{QStringLiteral("Switch from 60GB models to a different type of machine."),
                         QStringLiteral("Send Test User the floor plan tonight.")}));
  // Identical notes collapse even when no owner names are given.
  EXPECT_EQ(DayMemory::dedupe(notesOf({"Call the bank", "Call the bank"}), {}, {}).size(), 1u);
  EXPECT_TRUE(DayMemory::dedupe({}, {}, owner).empty());
  // The owner's name is no shared word: counted, it would make these one.
  const auto fresh = notesOf({"Dorian review budget figures"});
  const QStringList kept{QStringLiteral("Dorian review budget slides")};
  // With the owner known, only "review" and "budget" are shared, which is too little, so the fresh
  // note stays.
  EXPECT_EQ(DayMemory::dedupe(fresh, kept, owner).size(), 1u);
  // Without owner names, the name counts as a third shared word, and the fresh note is judged a
  // repeat of the kept one.
  EXPECT_EQ(DayMemory::dedupe(fresh, kept, {}).size(), 0u);
}
