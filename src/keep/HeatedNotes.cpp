/*
 * Chooses which note lines to leave out of what is kept, and renders a kept transcript page
 * without its private lines. heatedNotes works in passes that only ever add indices: rule risks
 * from ruleRisk, then the heated words on each line that has no business words, then, with a
 * usable model, one yes/no question per personal line still kept, and, if enough personal lines
 * are already out, a second question that sorts each remaining personal line into a kind. The
 * instruction texts and JSON schemas are built once as function statics and passed to Ask::guided.
 * render leaves out the judgment's private indices and counts them in a footer.
 */
#include "keep/HeatedNotes.h"

#include "keep/ModelQuestions.h"
#include "platform/model/LanguageModel.h"

namespace KeepScrub {
namespace {
// Every pattern here ignores case, and \b and \w follow Unicode, so a name with accented letters
// still ends on a word edge; optimize compiles the pattern now rather than at its first match.
QRegularExpression caseless(const QString& text) {
  QRegularExpression re(text, QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  re.optimize();
  return re;
}

QString noteLinePrompt(const QString& note) { return QStringLiteral("Notes line: ") + note; }
}  // namespace

// An empty owner is skipped, and the owner goes before the family. Each name is lowercased and
// escaped so regex characters in it match literally, and the names only fill the %1 after attack,
// attacked or attacking. With owner "Ann" and family {"Bo"} the group reads her|him|me|ann|bo.
QRegularExpression heatedPattern(const People& people) {
  QStringList whom{QStringLiteral("her"), QStringLiteral("him"), QStringLiteral("me")};
  QStringList names = people.family;
  if (!people.owner.isEmpty()) names.prepend(people.owner);
  for (const QString& name : names) whom << QRegularExpression::escape(name.toLower());
  // The \b at both ends makes every alternative start and end on a word edge; the \w* tails let
  // "cruelty" or "screaming" match, while "hate" matches only as hate or hates.
  return caseless(
      QStringLiteral(R"(\b(mean (to|with)|meanness|cruel\w*|yell(s|ed|ing)? at|scream\w*|anger|angry|furious|)"
                     R"((a|the|horrible|bad|big) fight|fought|insult\w*|personal attacks?|attack(ed|ing)? (%1)|)"
                     R"(blam(e|ed|ing)|apolog\w*|no patience|pushes (her|his|my) buttons|stab\w*|hates?|hated|rift|)"
                     R"(undermin\w*|behaved|mean things|slights?|back(ed)? down|re-litigat\w*|resent\w*|cheat(ed|ing)|)"
                     R"(affair|embarrass\w*|(raised|bring) the intensity|calm (down|with each other))\b)")
          .arg(whom.join(QLatin1Char('|'))));
}

// Built once on first use and shared by every call. Because case is ignored, short tokens such as
// PM and TA also match in lowercase, so "3 pm" reads as business.
const QRegularExpression& businessPattern() {
  static const QRegularExpression re = caseless(QStringLiteral(
      R"(\b(guests?|customers?|clients?|property managers?|PM|homeowners?|refund\w*|chargebacks?|reservations?|)"
      R"(bookings?|travel advisors?|TA|suppliers?|vendors?|lawyers?|attorneys?|counsel|tax(es)?|invoices?|payments?|)"
      R"(wire|deposit|insurance|Amex|American Express|resolutions?|board|investors?|contracts?|deadline|checkout|)"
      R"(campaign|outreach|release|deploy\w*)\b)"));
  return re;
}

// The answer is lowercased and trimmed before this lookup, so it must then equal one of these
// three texts exactly.
const QStringList& personalNoteKinds() {
  static const QStringList kinds{QStringLiteral("relationship"), QStringLiteral("conflict"), QStringLiteral("feelings")};
  return kinds;
}

const QString& noteInstructions() {
  static const QString text = QStringLiteral(
      "You check one line of notes a family keeps from its own conversations. The notes should hold facts, plans, "
      "decisions, numbers, dates, ideas, assumptions, action items and how work gets done. Answer heated = true only "
      "when the line records something heated or overly personal: anger, blame, an insult, who was mean to whom, an "
      "apology owed, the back-and-forth of an argument or fight, someone's feelings about a family member, intimate "
      "or embarrassing personal detail, or gossip about someone's private life. A disagreement about work stated as "
      "the work itself (a missed deadline, a promise not yet delivered, a rule for recording calls) is NOT heated.");
  return text;
}

const QString& kindInstructions() {
  static const QString text = QStringLiteral(
      "You sort one line of notes a family keeps from its own conversations. Pick the kind that fits it best. work: a "
      "project, deal, client, product, tool, file, list, deadline, policy, someone's work or its quality, money. "
      "logistics: travel, errands, a booking, a delivery, the home, a repair, a schedule. plan: a decision, a next "
      "step, an idea, something someone will do. health: a symptom, a doctor, a medicine, an appointment. family "
      "news: a fact about a family member's life, a visit, a milestone. relationship: how two people get along, who "
      "should talk to whom about it, support asked for or given, how to handle a person, someone's state of mind "
      "about another person. conflict: anger, blame, an insult, who was mean, an apology owed, who backed down, the "
      "back-and-forth of an argument or fight. feelings: embarrassment, frustration, an intimate or private personal "
      "detail, gossip about someone's private life.");
  return text;
}

// The reply is read only through its "heated" key; a missing key reads as false, which keeps the
// line.
const QJsonObject& noteSchema() {
  static const QJsonObject schema = Ask::object(
      {{QStringLiteral("heated"),
        Ask::property("boolean", "True only when the line records something heated or overly personal")}});
  return schema;
}

const QJsonObject& noteKindSchema() {
  static const QJsonObject schema = Ask::object(
      {{QStringLiteral("kind"), Ask::property("string", "One of: work, logistics, plan, health, family news, "
                                                        "relationship, conflict, feelings")}});
  return schema;
}

std::set<int> heatedNotes(const QStringList& notes, const People& people, LanguageModel* model) {
  std::vector<Line> asLines;
  // Notes have no speaker, so each becomes a Line with an empty speaker before ruleRisk looks at
  // it.
  for (const QString& note : notes) asLines.push_back({QString(), note});
  std::set<int> out;
  for (const auto& [i, label] : ruleRisk(asLines)) out.insert(i);

  const QRegularExpression heated = heatedPattern(people);
  std::vector<int> personal;  // the lines that are not about business
  for (int i = 0; i < notes.size(); ++i) {
    // A business line skips the heated words and both model questions, but a rule risk found above
    // stays in the result.
    if (businessPattern().match(notes[i]).hasMatch()) continue;
    personal.push_back(i);
    if (heated.match(notes[i]).hasMatch()) out.insert(i);
  }
  // Without a usable model, the result holds only the rule and word passes.
  if (!model || !model->available()) return out;

  for (const int i : personal) {
    if (out.contains(i)) continue;
    const auto answer =
        Ask::guided(*model, noteInstructions(), noteLinePrompt(notes[i]), QStringLiteral("GuidedNote"), noteSchema());
    // A failed question gives no answer and leaves the line in.
    if (answer && answer->value(QStringLiteral("heated")).toBool()) out.insert(i);
  }
  if (personal.empty()) return out;
  // The count covers every personal line marked by any pass so far, rule risks included. With 20
  // personal lines and 3 marked, 3/20 = 0.15 is not below argumentShare, so the kind pass runs;
  // with 2 marked, 0.10 returns here.
  const auto leftOut = std::count_if(personal.begin(), personal.end(), [&out](int i) { return out.contains(i); });
  if (static_cast<double>(leftOut) / static_cast<double>(personal.size()) < argumentShare) return out;
  for (const int i : personal) {
    if (out.contains(i)) continue;
    const auto answer = Ask::guided(*model, kindInstructions(), noteLinePrompt(notes[i]),
                                    QStringLiteral("GuidedNoteKind"), noteKindSchema());
    if (!answer) continue;
    // " Conflict " matches after lowering and trimming; "family news", "work" or an unknown kind
    // keeps the line.
    if (personalNoteKinds().contains(Ask::blanksTrimmed(answer->value(QStringLiteral("kind")).toString().toLower())))
      out.insert(i);
  }
  return out;
}

QString render(const QString& title, const QString& when, const std::vector<Line>& lines, const Judgment& judgment) {
  const std::set<int> hidden(judgment.privateLines.begin(), judgment.privateLines.end());
  QString page = QStringLiteral("# ") + title + QStringLiteral("\n\n") + when + QStringLiteral(" \u00B7 kept by Quillon (") +
                 judgment.by + QStringLiteral("): ") + judgment.reason + QStringLiteral("\n\n");
  for (size_t i = 0; i < lines.size(); ++i)
    if (!hidden.contains(static_cast<int>(i)))
      page += QStringLiteral("**") + lines[i].who + QStringLiteral(":** ") + lines[i].text + QStringLiteral("\n\n");
  // The footer appears only when something was hidden; exactly one hidden index takes the singular
  // "line".
  if (!hidden.empty())
    page += QStringLiteral("---\n\n") + QString::number(hidden.size()) +
            (hidden.size() == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
            QStringLiteral(" removed as a risk to keep.\n");
  return page;
}
}  // namespace KeepScrub
