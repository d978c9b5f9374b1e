/*
 * Refines the rule judgment with an on-device language model and settles the final verdict. judge
 * runs rules, then asks the model for a keep-or-drop read on a sample of the transcript. When the
 * read keeps, it asks in windows of 40 lines which lines are a risk, and confirms each proposed
 * line with a one-line check before adding it to the rules' own risk lines. It then weighs the
 * read against the rule kind, marks disagreements unsure, and hands the result to finish for the
 * confidential and more-than-half steps. Each question tries a schema-guided answer first and
 * falls back to plain text.
 */
#include "keep/KeepScrubReview.h"

#include "dayrecord/DayMemory.h"
#include "keep/ModelQuestions.h"
#include "platform/model/LanguageModel.h"
#include "platform/model/SchemaCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <set>

namespace KeepScrub {
namespace {
// Example: "  Ann  Lee" gives "Ann"; empty sections are skipped, so leading spaces do not yield an
// empty word.
QString firstWord(const QString& name) { return name.trimmed().section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty); }

QString entry(const std::vector<Line>& lines, int i) {
  // Numbers are 1-based and global to the transcript, so the model's answers name lines directly
  // and judge subtracts 1.
  return QString::number(i + 1) + QStringLiteral(". ") + lines[static_cast<size_t>(i)].who + QStringLiteral(": ") +
         lines[static_cast<size_t>(i)].text;
}

// The entries of [from, to) that fit the budget, as `numbered` takes them.
QStringList fitting(const std::vector<Line>& lines, int from, int to, int budget) {
  QStringList taken;
  int total = 0;
  for (int i = from; i < to; ++i) {
    // The loop stops at the first entry that overflows instead of skipping it. The check leaves
    // out the newline of the entry being tested, because joining adds newlines only between
    // entries. Example: a budget of 10 with two 4-character entries takes both, for a joined
    // length of 9.
    QString e = entry(lines, i);
    const int length = DayMemory::characterCount(e);
    if (total + length > budget) break;
    total += length + 1;
    taken << std::move(e);
  }
  return taken;
}

void debugPrint(const QString& text) {
  std::fputs(text.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

QString lineCheckPrompt(const std::vector<Line>& lines, int i) {
  const int n = static_cast<int>(lines.size());
  QStringList context;
  for (int j = std::max(0, i - 2); j <= std::min(i + 1, n - 1); ++j)
    context << (j == i ? QStringLiteral(">> ") : QStringLiteral("   ")) + lines[static_cast<size_t>(j)].who +
                   QStringLiteral(": ") + lines[static_cast<size_t>(j)].text;
  return QStringLiteral("Is the line marked >> a risk to keep?\n") + context.join(QLatin1Char('\n'));
}

// The read, guided first, then in plain text.
std::optional<Read> askRead(LanguageModel& model, const People& people, const QString& prompt, bool debug) {
  QString error;
  if (const auto o = Ask::guided(model, instructions(people), prompt, QStringLiteral("GuidedRead"), readSchema(), &error))
    return Read{o->value(QStringLiteral("kind")).toString(), o->value(QStringLiteral("keep")).toBool(),
                std::clamp(o->value(QStringLiteral("sure")).toInt(), 0, 100), o->value(QStringLiteral("why")).toString()};
  // In debug mode, the first 80 characters of the guided failure are printed before the plain-text
  // attempt.
  if (debug) debugPrint(QStringLiteral("GUIDED ERR> ") + error.left(80));
  const std::optional<QString> text =
      Ask::text(model, instructions(people) + QLatin1Char('\n') + readFormat(), prompt);
  // If the model gives no text, or parseRead cannot place the text as keep or drop, there is no
  // read.
  if (!text) return std::nullopt;
  if (debug) debugPrint(QStringLiteral("TEXT> ") + text->left(200).replace(QLatin1Char('\n'), QStringLiteral(" | ")));
  return parseRead(*text);
}

// The numbers the model lists for one window, guided first, then in plain text.
std::vector<int> askRemove(LanguageModel& model, const People& people, const QString& prompt) {
  if (const auto o = Ask::guided(model, privateInstructions(people), prompt, QStringLiteral("GuidedPrivate"),
                                 privateSchema())) {
    std::vector<int> out;
    // toInt turns a non-integer value into 0, which judge maps to index -1 and then discards as
    // outside the window.
    for (const QJsonValue& v : o->value(QStringLiteral("remove")).toArray()) out.push_back(v.toInt());
    return out;
  }
  const std::optional<QString> text =
      Ask::text(model, privateInstructions(people) + QLatin1Char('\n') + removeFormat(), prompt);
  // A failed plain-text answer counts as no lines to remove.
  return text ? parseRemove(*text) : std::vector<int>{};
}

bool checkedPrivate(LanguageModel& model, const std::vector<Line>& lines, int i) {
  // There is no plain-text fallback here: a failed guided answer counts as not private, so a
  // proposed line is only added when this check agrees.
  const auto o = Ask::guided(model, lineInstructions(), lineCheckPrompt(lines, i), QStringLiteral("GuidedLine"),
                             lineSchema());
  // Both fields must agree: isPrivate true with a category of "none", in any case, still counts as
  // not private.
  return o && o->value(QStringLiteral("isPrivate")).toBool() &&
         o->value(QStringLiteral("category")).toString().toLower() != QLatin1String("none");
}

bool isKeep(Verdict v) { return v == Verdict::keep || v == Verdict::keep_scrubbed; }
}  // namespace

namespace Ask {
std::optional<QJsonObject> guided(LanguageModel& model, const QString& instructions, const QString& prompt,
                                  const QString& schemaName, const QJsonObject& schema, QString* error) {
  ModelRequest request{instructions, prompt, schemaName, schema};
  request.greedy = true;
  const ModelReply reply = model.respond(request);
  QString why;
  std::optional<QJsonObject> out;
  if (!reply.json) {
    why = reply.failure.description;
  } else {
    // A reply that is not a JSON object, or that breaks the schema as SchemaCheck::follows judges
    // it, is reported as off-schema.
    const QJsonDocument doc = QJsonDocument::fromJson(reply.json->toUtf8());
    if (doc.isObject() && SchemaCheck::follows(doc.object(), schema))
      out = doc.object();
    else
      why = QStringLiteral("the answer does not follow the schema");
  }
  // error is written on every call and is empty on success, so a caller reads it only after a
  // failure.
  if (error) *error = why;
  return out;
}

std::optional<QString> text(LanguageModel& model, const QString& instructions, const QString& prompt) {
  ModelRequest request{instructions, prompt, {}, {}};
  request.greedy = true;
  return model.respond(request).json;
}

QString blanksTrimmed(const QString& s) {
  // Only spaces and tabs are removed, unlike QString::trimmed, which also strips newlines and
  // other whitespace.
  qsizetype from = 0, to = s.size();
  while (from < to && (s[from] == QLatin1Char(' ') || s[from] == QLatin1Char('\t'))) ++from;
  while (to > from && (s[to - 1] == QLatin1Char(' ') || s[to - 1] == QLatin1Char('\t'))) --to;
  return s.mid(from, to - from);
}

QJsonObject property(const char* type, const char* description) {
  return {{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("description"), QString::fromUtf8(description)}};
}

QJsonObject object(const QJsonObject& properties) {
  return {{QStringLiteral("type"), QStringLiteral("object")},
          {QStringLiteral("properties"), properties},
          {QStringLiteral("required"), QJsonArray::fromStringList(properties.keys())},
          {QStringLiteral("additionalProperties"), false}};
}
}  // namespace Ask

People People::from(const QStringList& ownerNames, const QStringList& familyNames) {
  People p;
  // Only the first word of the first owner name is used, and blank family names are skipped.
  if (!ownerNames.isEmpty()) p.owner = firstWord(ownerNames.front());
  for (const QString& name : familyNames)
    if (const QString first = firstWord(name); !first.isEmpty()) p.family << first;
  return p;
}

QString instructions(const People& people) {
  // With an owner, the name sits between commas after "business owner"; without one, the sentence
  // reads on without it.
  const QString owner = people.owner.isEmpty() ? QString() : QStringLiteral(", ") + people.owner + QLatin1Char(',');
  return QStringLiteral(
             "You review a transcript of one stretch of audio recorded around a business owner%1 at home or at work. "
             "Decide whether it is worth keeping as his record. KEEP it when it has business value (work, strategy, "
             "deals, decisions, commitments, plans, numbers, information someone would look up later) or memory value "
             "(a story, news, a milestone, a family plan or decision, health, a real exchange about feelings or a "
             "relationship). Personal and family talk with something in it is kept. DROP it when nothing in it would "
             "be worth reading later: chatter, endearments, small talk, ordering food, back-and-forth with nothing "
             "said in full; media playing in the room (a TV show, film, podcast, video or radio: dialogue about "
             "characters or a plot, a host talking to listeners, lines that do not fit the people present); or "
             "garbled fragments.")
      .arg(owner);
}

const QString& readFormat() {
  static const QString text = QStringLiteral(
      "Start your answer with KEEP or DROP. Then, on new lines: KIND: one of work, strategy, relationship, decision, "
      "commitment, lesson, personal, family, health, household, admin, chatter, media, noise. SURE: how sure you are "
      "of your keep-or-drop answer, from 0 to 100. WHY: one short sentence.");
  return text;
}

QString privateInstructions(const People& people) {
  QStringList names;
  if (!people.owner.isEmpty()) names << people.owner;
  names << people.family;
  QString whom = QStringLiteral("the family");
  // Example: owner "Ann" and family {"Bo"} give "Ann, Bo or their family"; with no names the
  // prompt says "the family".
  if (!names.isEmpty()) whom = names.join(QStringLiteral(", ")) + QStringLiteral(" or their family");
  return QStringLiteral(
             "You protect a family from risk in a transcript they keep as their own record. List the numbers of the "
             "lines that could put %1 at legal, financial or safety risk if someone else read the record: admitting "
             "fault, liability or wrongdoing; talk of doing something illegal or legally questionable (hiding income, "
             "evading taxes, misleading an insurer, bank, court or regulator, backdating or forging documents, "
             "destroying records, driving drunk, bribes, insider tips); threats; and secrets that unlock money or "
             "accounts (passwords, codes, PINs, full card, account or Social Security numbers). Do NOT list ordinary "
             "personal talk: health, family, feelings, arguments, opinions or complaints about people, gossip, "
             "business money, prices, deposits, taxes owed, or the last four digits of a card. Most transcripts have "
             "no such lines.")
      .arg(whom);
}

const QString& removeFormat() {
  static const QString text =
      QStringLiteral("Answer in one line: REMOVE: the line numbers separated by commas, or REMOVE: none");
  return text;
}

const QString& lineInstructions() {
  static const QString text = QStringLiteral(
      "You check one marked line from a transcript a family keeps as its own record. It is a risk ONLY if the line "
      "itself admits fault, liability or wrongdoing, talks about doing something illegal or legally questionable, "
      "makes a threat, or gives a password, code, PIN or a full card, account or Social Security number. Health, "
      "family, feelings, arguments, opinions about people, gossip, plans, business money, prices, taxes owed, the "
      "last four digits of a card, names and filler are NOT a risk.");
  return text;
}

const QJsonObject& readSchema() {
  static const QJsonObject schema = [] {
    QJsonObject sure = Ask::property("integer", "How sure you are of your keep-or-drop answer, from 0 to 100");
    sure.insert(QStringLiteral("minimum"), 0);
    sure.insert(QStringLiteral("maximum"), 100);
    return Ask::object(
        {{QStringLiteral("kind"),
          Ask::property("string", "One of: work, strategy, relationship, decision, commitment, lesson, personal, "
                                  "family, health, household, admin, chatter, media, noise")},
         {QStringLiteral("keep"),
          Ask::property("boolean", "True when it has business value or memory value worth reading later; false for "
                                   "chatter or small talk with nothing in it, media playing, or garbled fragments")},
         {QStringLiteral("sure"), sure},
         {QStringLiteral("why"), Ask::property("string", "One short sentence saying why")}});
  }();
  return schema;
}

const QJsonObject& privateSchema() {
  static const QJsonObject schema = [] {
    QJsonObject remove = Ask::property("array", "Numbers of the lines that could put the family at risk; empty when none");
    remove.insert(QStringLiteral("items"), QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")}});
    return Ask::object({{QStringLiteral("remove"), remove}});
  }();
  return schema;
}

const QJsonObject& lineSchema() {
  static const QJsonObject schema = Ask::object(
      {{QStringLiteral("isPrivate"),
        Ask::property("boolean",
                      "True only when the marked line itself could put the family at legal, financial or safety risk")},
       {QStringLiteral("category"), Ask::property("string", "One of: none, admission, legal, threat, credential")}});
  return schema;
}

std::optional<Read> parseRead(const QString& text) {
  // Lowercasing and removing asterisks make bold markup such as "**KEEP**" read as "keep". Each
  // line is then trimmed of blanks, and empty lines are dropped.
  const QString lower = text.toLower().remove(QLatin1Char('*'));
  QStringList pieces;
  for (const QString& piece : lower.split(QLatin1Char('\n')))
    if (QString t = Ask::blanksTrimmed(piece); !t.isEmpty()) pieces << std::move(t);
  if (pieces.isEmpty()) return std::nullopt;

  const QString& first = pieces.front();
  Read read;
  // Explicit fields anywhere outrank the first line. "keep: yes" wins even after a first line of
  // DROP, followed by "keep: no", "keep: false" or "drop: yes". Only then does the opening word of
  // the first line decide, and a first line that fits no case gives no read.
  if (lower.contains(QLatin1String("keep: yes")) || lower.contains(QLatin1String("keep: true")))
    read.keep = true;
  else if (lower.contains(QLatin1String("keep: no")) || lower.contains(QLatin1String("keep: false")) ||
           lower.contains(QLatin1String("drop: yes")))
    read.keep = false;
  else if (first.startsWith(QLatin1String("keep")))
    read.keep = true;
  else if (first.startsWith(QLatin1String("drop")) || first == QLatin1String("no") ||
           first.startsWith(QLatin1String("no ")) || first.startsWith(QLatin1String("no,")))
    read.keep = false;
  else if (first == QLatin1String("yes") || first.startsWith(QLatin1String("yes ")))
    read.keep = true;
  else
    return std::nullopt;

  auto field = [&pieces](const char* name) -> std::optional<QString> {
    const QString head = QString::fromLatin1(name) + QLatin1Char(':');
    for (const QString& piece : pieces)
      if (piece.startsWith(head)) return Ask::blanksTrimmed(piece.mid(head.size()));
    return std::nullopt;
  };
  // Only the first comma-separated kind is kept, trimmed of spaces and dots, and a missing KIND
  // line gives "unknown". Example: "kind: work, strategy." gives "work".
  QString kind = field("kind").value_or(QStringLiteral("unknown")).section(QLatin1Char(','), 0, 0);
  qsizetype from = 0, to = kind.size();
  while (from < to && (kind[from] == QLatin1Char(' ') || kind[from] == QLatin1Char('.'))) ++from;
  while (to > from && (kind[to - 1] == QLatin1Char(' ') || kind[to - 1] == QLatin1Char('.'))) --to;
  read.kind = kind.mid(from, to - from);

  // Sure defaults to 60 and uses only the leading digits, clamped to 0 to 100. "85%" gives 85,
  // "150" gives 100, and "about 85" stays at 60.
  read.sure = 60;
  if (const std::optional<QString> sure = field("sure")) {
    qsizetype digits = 0;
    while (digits < sure->size() && sure->at(digits).isDigit()) ++digits;
    bool ok = false;
    const qlonglong n = sure->left(digits).toLongLong(&ok);
    if (digits > 0 && ok) read.sure = static_cast<int>(std::clamp<qlonglong>(n, 0, 100));
  }
  // Without a WHY line, the reason is the only line (even if that is just the verdict), or else
  // the last line.
  read.why = field("why").value_or(pieces.size() == 1 ? pieces.front() : pieces.back());
  return read;
}

std::vector<int> parseRemove(const QString& text) {
  const qsizetype at = text.indexOf(QLatin1String("REMOVE:"), 0, Qt::CaseInsensitive);
  if (at < 0) return {};
  // Only the rest of the line after the first "REMOVE:" (in any case) is read; 7 is the length of
  // "REMOVE:".
  const QString rest = text.mid(at + 7).section(QLatin1Char('\n'), 0, 0);
  std::vector<int> out;
  // Each run of digits becomes one number. "REMOVE: 3, 7-9" gives 3, 7 and 9 rather than a range,
  // "none" gives nothing, and a run too long for an int is skipped.
  for (qsizetype i = 0; i < rest.size();) {
    if (!rest[i].isDigit()) {
      ++i;
      continue;
    }
    qsizetype end = i;
    while (end < rest.size() && rest[end].isDigit()) ++end;
    bool ok = false;
    const int n = rest.mid(i, end - i).toInt(&ok);
    if (ok) out.push_back(n);
    i = end;
  }
  return out;
}

QString numbered(const std::vector<Line>& lines, int from, int to, int budget) {
  return fitting(lines, from, to, budget).join(QLatin1Char('\n'));
}

QString spread(const std::vector<Line>& lines, int budget) {
  const int n = static_cast<int>(lines.size());
  QStringList all;
  long long total = 0;
  for (int i = 0; i < n; ++i) {
    all << entry(lines, i);
    // The total counts a newline after every entry, one more than the join adds, so a transcript
    // that exactly fills the budget is still sampled.
    total += DayMemory::characterCount(all.back()) + 1;
  }
  if (budget >= total) return all.join(QLatin1Char('\n'));
  QStringList taken;
  // The lines are cut into five slices, each given a fifth of the budget and separated by "..."
  // lines; 12 lines split at 2, 4, 7 and 9. Each slice keeps only its opening lines, and with
  // fewer than five lines some slices are empty.
  for (int g = 1; g <= 5; ++g) {
    taken << fitting(lines, (g - 1) * n / 5, g * n / 5, budget / 5);
    if (g < 5) taken << QStringLiteral("...");
  }
  return taken.join(QLatin1Char('\n'));
}

bool spokenByOwner(const QString& who, const QString& owner) {
  const QString label = who.trimmed();
  if (label.compare(QLatin1String("You"), Qt::CaseInsensitive) == 0) return true;
  if (owner.isEmpty() || !label.startsWith(owner, Qt::CaseInsensitive)) return false;
  // Owner "Ann" matches "Ann" and "Ann (phone)" but not "Anna"; with no owner, only "You" in any
  // case counts.
  return label.size() == owner.size() || !label[owner.size()].isLetterOrNumber();
}

Judgment finish(Judgment judgment, const std::vector<Line>& lines, bool confidential, const QString& owner,
                bool keepLean) {
  // A drop is returned unchanged, so confidential spans never turn a drop into a kept item.
  if (judgment.verdict == Verdict::drop) return judgment;
  if (confidential) {
    // In a confidential span every line not spoken by the owner becomes private; the set keeps the
    // merged indices ascending and each one only once.
    std::set<int> merged(judgment.privateLines.begin(), judgment.privateLines.end());
    for (size_t i = 0; i < lines.size(); ++i)
      if (!spokenByOwner(lines[i].who, owner)) merged.insert(static_cast<int>(i));
    judgment.privateLines.assign(merged.begin(), merged.end());
  }
  const size_t p = judgment.privateLines.size();
  const bool wasKeep = isKeep(judgment.verdict);
  if (wasKeep) judgment.verdict = p > 0 ? Verdict::keep_scrubbed : Verdict::keep;
  // The lean follows the private count unless it is drop or keepLean asks to keep the lean judge
  // chose.
  if (judgment.lean != Verdict::drop && !keepLean) judgment.lean = p > 0 ? Verdict::keep_scrubbed : Verdict::keep;
  // More than half the lines private holds a keep for review: 6 of 10 lines makes it unsure, but 5
  // of 10 does not.
  if (wasKeep && static_cast<double>(p) > static_cast<double>(lines.size()) * 0.5) {
    judgment.verdict = Verdict::unsure;
    judgment.lean = Verdict::keep_scrubbed;
    judgment.reason += QStringLiteral("; more than half of it is a risk to keep");
  }
  return judgment;
}

Judgment judge(const std::vector<Line>& lines, bool confidential, const People& people, LanguageModel* model) {
  Judgment r = rules(lines, confidential);
  // With no model, or one that is not available, the rule judgment is final after finish.
  if (!model || !model->available()) return finish(r, lines, confidential, people.owner, false);
  const bool debug = qEnvironmentVariableIsSet("KEEPSCRUB_DEBUG");

  // The read sees about 5000 characters of numbered lines, sampled across the whole talk by
  // spread.
  const std::optional<Read> read = askRead(*model, people, QStringLiteral("Transcript:\n") + spread(lines, 5000), debug);
  if (!read) {
    r.reason += QStringLiteral("; the on-device model gave no usable answer");
    return finish(r, lines, confidential, people.owner, false);
  }
  const QString kind = read->kind.toLower();
  std::set<int> risk;
  // The lines the rules find risky seed the set, so they stay private whatever the model says.
  for (const auto& [i, label] : ruleRisk(lines)) risk.insert(i);

  Judgment m{Verdict::drop, Verdict::drop, kind, read->why, {}, read->sure, QStringLiteral("model")};
  static const QStringList dropKinds{QStringLiteral("media"), QStringLiteral("noise"), QStringLiteral("chatter"),
                                     QStringLiteral("small talk")};
  // A keep whose kind is one of the drop kinds stays a drop, and the windows are asked only when
  // the model keeps.
  if (read->keep && !dropKinds.contains(kind)) {
    const int n = static_cast<int>(lines.size());
    for (int start = 0; start < n; start += 40) {
      const int end = std::min(start + 40, n);
      std::set<int> asked;
      // Each window of 40 lines gets up to 3600 characters, so a crowded window shows only its
      // first lines. A number outside the window, already known, or repeated is skipped before the
      // one-line check.
      for (const int k : askRemove(*model, people, numbered(lines, start, end, 3600))) {
        const int i = k - 1;
        if (i < start || i >= end || risk.contains(i) || !asked.insert(i).second) continue;
        if (checkedPrivate(*model, lines, i)) risk.insert(i);
      }
    }
    // Verdict and lean are set alike here; finish later recomputes them from the final private
    // count.
    m.verdict = m.lean = risk.empty() ? Verdict::keep : Verdict::keep_scrubbed;
    m.privateLines.assign(risk.begin(), risk.end());
  }

  bool keepLean = false;
  auto doubt = [&m](Verdict lean, const char* but) {
    m.verdict = Verdict::unsure;
    m.lean = lean;
    m.reason += QString::fromUtf8(but);
  };
  if (isKeep(m.verdict)) {
    // A model keep against a rule judgment of noise, chatter or media becomes unsure, leaning
    // drop; any other rule kind leaves the keep as it is.
    keepLean = r.kind == QLatin1String("noise") || r.kind == QLatin1String("chatter") || r.kind == QLatin1String("media");
    if (r.kind == QLatin1String("noise")) doubt(Verdict::drop, "; but it is mostly fragments");
    if (r.kind == QLatin1String("chatter")) doubt(Verdict::drop, "; but it reads like chatter");
    if (r.kind == QLatin1String("media")) doubt(Verdict::drop, "; but it reads like media playing");
  } else if (r.verdict == Verdict::drop || r.kind == QLatin1String("media")) {
    // When both sides drop, or the rules hear media, the drop stands and its confidence is raised
    // to at least 75.
    m.confidence = std::max(m.confidence, 75);
  } else {
    // The model drops what the rules would keep, so the talk is held as unsure. It leans drop only
    // when the model calls it chatter or small talk, and leans keep otherwise.
    const bool idle = kind == QLatin1String("chatter") || kind == QLatin1String("small talk");
    doubt(idle ? Verdict::drop : Verdict::keep, "; but it reads like people talking");
    keepLean = idle;
    // The rules' risk lines stay private: a model drop lists none, and a held
    // conversation that settles as kept must not carry a password in the clear.
    m.privateLines.clear();
    for (const auto& [i, label] : ruleRisk(lines)) m.privateLines.push_back(i);
  }
  return finish(m, lines, confidential, people.owner, keepLean);
}
}  // namespace KeepScrub
