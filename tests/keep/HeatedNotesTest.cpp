// The heated-notes filter with and without the model service's fake, and
// the kept transcript page.
#include "Talk.h"
#include "keep/HeatedNotes.h"
#include "platform/model/FakeLanguageModel.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using KeepScrub::Judgment;
using KeepScrub::Verdict;

namespace {
// The owner plus one family name; the second call below passes empty People to show which lines
// were caught only through a name.
const KeepScrub::People family{QStringLiteral("Sam"), {QStringLiteral("Robin")}};

// Keeps the order of the literals, so each note's index in the list is the index that the expected
// sets name.
QStringList notesOf(std::initializer_list<const char*> texts) {
  QStringList out;
  for (const char* t : texts) out << QString::fromUtf8(t);
  return out;
}

// Heat is answered true for the texts in `heated`, kinds from `kinds` (plan
// otherwise); a text in `failing` fails both questions.
struct NoteModel {
  QStringList heated, failing;
  std::map<QString, QString> kinds;
  FakeLanguageModel fake;
  // The reply lambda reads the fields through this on every request, so entries added to heated,
  // failing or kinds after construction still change later answers.
  NoteModel() {
    fake.reply = [this](const ModelRequest& r) {
      // The note is taken as everything after the prompt's first size-of-"Notes line: "
      // characters; a prompt worded otherwise would give a line that matches no list, answered as
      // not heated and of kind plan.
      const QString line = r.prompt.mid(QStringLiteral("Notes line: ").size());
      if (failing.contains(line)) return ModelReply::fail(ModelFailure::Kind::declined, QStringLiteral("no"));
      QJsonObject answer;
      // Each question gets a one-key JSON object matching its schema; a request under any other
      // schema gets an empty object.
      if (r.schemaName == QLatin1String("GuidedNote")) answer.insert(QStringLiteral("heated"), heated.contains(line));
      if (r.schemaName == QLatin1String("GuidedNoteKind"))
        answer.insert(QStringLiteral("kind"), kinds.contains(line) ? kinds[line] : QStringLiteral("plan"));
      return ModelReply::answer(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    };
  }
  // Counts only greedy requests of the named schema, so the counts below also check that every
  // question was asked greedily; failed questions are counted too.
  int asked(const char* schemaName) const {
    int n = 0;
    for (const ModelRequest& r : fake.requests()) n += r.schemaName == QLatin1String(schemaName) && r.greedy;
    return n;
  }
};
}  // namespace

TEST(HeatedNotes, WordsAndRisksLeaveLinesOutButBusinessIsNeverHeated) {
  const QStringList notes = notesOf({
      "They had a fight on the way home.",                                            // 0 out
      "He was mean to her at dinner and never apologized",                           // 1 out
      "Escalating cruelty between the two of them disrupted the week",               // 2 out
      "The guests are very angry about the price and are threatening a chargeback",  // 3 business
      "The supplier ships the linens on Monday.",                                     // 4 business
      "The client portal password is hunter22 now.",                                 // 5 risk, business too
      "She attacked Robin in the car.",                                               // 6 names the family
      "We will paint the porch in May.",                                              // 7
  });
  // Rules alone: business notes 3 and 4 never count, note 5 counts through its risk though it is
  // about business too, note 6 through the family name, and note 7 stays calm.
  EXPECT_EQ(KeepScrub::heatedNotes(notes, family, nullptr), (std::set<int>{0, 1, 2, 5, 6}));
  // With no people, note 6 drops out and the others stay, so no other note rested on a name.
  EXPECT_EQ(KeepScrub::heatedNotes(notes, KeepScrub::People{}, nullptr), (std::set<int>{0, 1, 2, 5}));
  // Names are matched as text, never as a pattern.
  EXPECT_TRUE(KeepScrub::heatedPattern({QStringLiteral("Jo.e"), {}}).match(QStringLiteral("attacked jo.e")).hasMatch());
  // The dot in the name must match only itself, so it is escaped; the match on lower-case text
  // shows case is ignored.
  EXPECT_FALSE(KeepScrub::heatedPattern({QStringLiteral("Jo.e"), {}}).match(QStringLiteral("attacked joke")).hasMatch());

  NoteModel model;
  // An unavailable model gives the same set as no model and is never sent a request.
  model.fake.isAvailable = false;
  EXPECT_EQ(KeepScrub::heatedNotes(notes, family, &model.fake), (std::set<int>{0, 1, 2, 5, 6}));
  EXPECT_TRUE(model.fake.requests().empty());
}

TEST(HeatedNotes, TheModelReadsHeatThenSortsTheKindsOfAnArgument) {
  QStringList calm;
  for (int i = 0; i < 8; ++i) calm << QStringLiteral("We walk the dog at %1 every day.").arg(i + 6);
  const QString business = QStringLiteral("The vendor delivers on Tuesday.");

  // One heated line of ten (0.1): no kind pass.
  NoteModel one;
  // calm[0]'s heat question fails; a failed answer counts as not heated and does not stop the
  // pass.
  one.failing << calm[0];
  QStringList notes = calm;
  notes << QStringLiteral("They had a fight on the way home.") << QStringLiteral("We repaint the fence in June.")
        << business;
  // Eleven notes: calm ones at 0-7, the fight at 8, the fence at 9 and business at 10; the ten
  // non-business notes draw nine heat questions.
  EXPECT_EQ(KeepScrub::heatedNotes(notes, family, &one.fake), (std::set<int>{8}));
  EXPECT_EQ(one.asked("GuidedNote"), 9);
  EXPECT_EQ(one.asked("GuidedNoteKind"), 0);
  // The business note is filtered out before any prompt is built, not only left out of the result.
  for (const ModelRequest& r : one.fake.requests()) EXPECT_FALSE(r.prompt.contains(business));

  // The model finds a second (0.2): every other non-business line is sorted.
  NoteModel two;
  two.heated << notes[9];
  // Kinds are compared after trimming and ignoring case, so this padded, capitalised kind still
  // counts; conflict and feelings count too, family news does not, and calm[5], whose questions
  // both fail, stays out.
  two.kinds[calm[1]] = QStringLiteral(" Relationship\t");
  two.kinds[calm[2]] = QStringLiteral("conflict");
  two.kinds[calm[3]] = QStringLiteral("feelings");
  two.kinds[calm[4]] = QStringLiteral("family news");
  two.failing << calm[5];
  // With note 9 heated by the model and note 8 by the rules (2 of 10), the kind pass runs on the
  // other eight non-business notes and adds 1, 2 and 3.
  EXPECT_EQ(KeepScrub::heatedNotes(notes, family, &two.fake), (std::set<int>{1, 2, 3, 8, 9}));
  EXPECT_EQ(two.asked("GuidedNoteKind"), 8);
  for (const ModelRequest& r : two.fake.requests()) EXPECT_FALSE(r.prompt.contains(business));

  NoteModel none;
  // A list of only business notes yields nothing and sends no request.
  EXPECT_TRUE(KeepScrub::heatedNotes(notesOf({"The vendor delivers on Tuesday.", "Send the invoice to the client."}),
                                     family, &none.fake)
                  .empty());
  EXPECT_TRUE(none.fake.requests().empty());
}

TEST(HeatedNotes, TheKeptPageLeavesPrivateLinesOutAndCountsThem) {
  // Three lines; the middle one, index 1, is marked private in the judgment below.
  const std::vector<KeepScrub::Line> three{{QStringLiteral("Sam"), QStringLiteral("Hello.")},
                                           {QStringLiteral("Dana"), QStringLiteral("The code is 4411.")},
                                           {QStringLiteral("You"), QStringLiteral("Bye.")}};
  Judgment j{Verdict::keep_scrubbed, Verdict::keep_scrubbed, QStringLiteral("work"),
             QStringLiteral("a plan; more than half of it is a risk to keep"), {1}, 80, QStringLiteral("model")};
  // The page is a heading, the when line with who judged and why, each shown line as a bold
  // speaker and its text, and after a rule a footer counting the lines left out, singular for one.
  EXPECT_EQ(KeepScrub::render(QStringLiteral("Deal talk"), QStringLiteral("Monday 9 March 2026, 09:17"), three, j),
            QString::fromUtf8("# Deal talk\n\nMonday 9 March 2026, 09:17 \xC2\xB7 kept by Quillon (model): a plan; more "
                              "than half of it is a risk to keep\n\n**Sam:** Hello.\n\n**You:** Bye.\n\n---\n\n1 line "
                              "removed as a risk to keep.\n"));
  j.privateLines.clear();
  // With no private lines every line is shown and neither the rule nor the footer is written.
  EXPECT_EQ(KeepScrub::render(QStringLiteral("T"), QStringLiteral("now"), three, j),
            QString::fromUtf8("# T\n\nnow \xC2\xB7 kept by Quillon (model): a plan; more than half of it is a risk to "
                              "keep\n\n**Sam:** Hello.\n\n**Dana:** The code is 4411.\n\n**You:** Bye.\n\n"));

  j.privateLines = {10, 11};
  // Two private lines of riskTalk give the plural footer; the checks show that the left-out text
  // is absent while text from other lines remains.
  const QString page = KeepScrub::render(QStringLiteral("T"), QStringLiteral("now"), Talk::riskTalk(), j);
  EXPECT_TRUE(page.endsWith(QStringLiteral("**You:** The doctor said the scan looked fine.\n\n---\n\n2 lines removed as a "
                                           "risk to keep.\n")));
  EXPECT_FALSE(page.contains(QStringLiteral("marlin7")));
  EXPECT_TRUE(page.contains(QStringLiteral("proposal")));
}
