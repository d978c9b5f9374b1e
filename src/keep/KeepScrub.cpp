/*
 * Makes the rule judgment of a transcript from counts alone. fragments measures line lengths, and
 * workScore counts work words and action phrases per 100 words. ruleRisk and tells run the pattern
 * tables, and rules turns all of these into a verdict by checking for noise, then chatter, then
 * media, and otherwise keeping. Line and Judgment round-trip through JSON, with verdicts written
 * by name through kVerdicts. The pattern tables are function-local statics, compiled on first use
 * and only read after that.
 */
#include "keep/KeepScrub.h"

#include "dayrecord/PlatformJson.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <utility>

namespace KeepScrub {
namespace {
struct Pattern {
  QRegularExpression re;
  QString label;
};

// Compiled once, before any thread shares them.
Pattern pattern(const char* text, const char* label) {
  // Every pattern is case-insensitive with Unicode properties; optimize compiles it now rather
  // than at its first match.
  Pattern p{QRegularExpression(QString::fromUtf8(text), QRegularExpression::CaseInsensitiveOption |
                                                             QRegularExpression::UseUnicodePropertiesOption),
            QString::fromLatin1(label)};
  p.re.optimize();
  return p;
}

const std::vector<Pattern>& riskPatterns() {
  // The first expression matches a credential word followed by "is", "was", "=" or ":" and then a
  // non-space. The second matches four digit groups split by spaces or hyphens, or a 15- or
  // 16-digit run that does not end in 000. Both carry the label "credential".
  static const std::vector<Pattern> patterns{
      pattern(R"(\b(password|passcode|pin( code| number)?|verification code|door code|gate code|security code|)"
              R"(one[- ]time code|social security( number)?|ssn|account number|routing number)\s*(is|was|=|:)\s*\S)",
              "credential"),
      pattern(R"(\b\d{4}[ -]\d{4}[ -]\d{4}[ -]\d{2,7}\b|\b(?!\d*000\b)\d{15,16}\b)", "credential"),
      pattern(R"(\b(off the books|under the table|don't tell (the )?(irs|lawyers?|auditors?|police|cops|insurers?|)"
              R"(insurance|bank|judge|court)|back ?dat(e|ed|ing) (the|it|that)|forg(e|ed|ing) (the|a|his|her|their) )"
              R"(signature|nobody (will|has to|needs to) know|cover (it|this|that) up|shred (the|those|it)|)"
              R"(delete (the|those|all the) (emails|texts|records|messages|evidence|files)|drove drunk|drunk driving|)"
              R"(driving drunk|tax evasion|evad(e|ing) (the )?tax(es)?|hide (it|the money|the income|income) from|)"
              R"(bribe\w*|kickbacks?|insider (trading|tip)|that's illegal|it's illegal|not (exactly |technically )?legal|)"
              R"(i admit|we were negligent|don't put (this|that|it) in writing|lie to (the|them|him|her)|)"
              R"(lied to (the|them|him|her))\b)",
              "admission"),
  };
  return patterns;
}

const std::vector<Pattern>& dropTells() {
  static const std::vector<Pattern> patterns{
      pattern(R"(\b(podcast|episode|listeners|tuned in|on the show|having me back|subscribe|link the past episode|)"
              R"(welcome back to)\b)",
              "media"),
  };
  return patterns;
}

// Occurrences that do not overlap, as a plain search counts them.
int countApart(const QString& text, const QString& needle) {
  int n = 0;
  // Each search restarts after the previous match, so "aaaa" holds "aa" twice, not three times.
  for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.size())) ++n;
  return n;
}

QStringList textsOf(const std::vector<Line>& lines) {
  QStringList out;
  for (const Line& l : lines) out << l.text;
  return out;
}

// Indexed by the enum's value, so this order must stay keep, keep_scrubbed, drop, unsure.
const QString kVerdicts[] = {QStringLiteral("keep"), QStringLiteral("keep_scrubbed"), QStringLiteral("drop"),
                             QStringLiteral("unsure")};

std::optional<int> wholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  // NaN fails the floor comparison, infinities and magnitudes past 2147483647 fail the range test,
  // and 2.5 fails as a fraction, so the int cast never overflows.
  if (d != std::floor(d) || std::fabs(d) > 2147483647.0) return std::nullopt;
  return static_cast<int>(d);
}
}  // namespace

QJsonObject Line::toJson() const { return {{QStringLiteral("who"), who}, {QStringLiteral("text"), text}}; }

std::optional<Line> Line::fromJson(const QJsonObject& object) {
  const QJsonValue who = object.value(QStringLiteral("who")), text = object.value(QStringLiteral("text"));
  if (!who.isString() || !text.isString()) return std::nullopt;
  return Line{who.toString(), text.toString()};
}

QString name(Verdict verdict) { return kVerdicts[static_cast<int>(verdict)]; }

std::optional<Verdict> verdictNamed(const QString& name) {
  // The match is exact and case-sensitive, so "Keep" decodes to nothing.
  for (int i = 0; i < 4; ++i)
    if (kVerdicts[i] == name) return static_cast<Verdict>(i);
  return std::nullopt;
}

QByteArray Judgment::encode() const {
  QJsonArray lines;
  for (int i : privateLines) lines.append(i);
  return PlatformJson::encodeInOrder({{QStringLiteral("verdict"), name(verdict)},
                                      {QStringLiteral("lean"), name(lean)},
                                      {QStringLiteral("kind"), kind},
                                      {QStringLiteral("reason"), reason},
                                      {QStringLiteral("privateLines"), lines},
                                      {QStringLiteral("confidence"), confidence},
                                      {QStringLiteral("by"), by}});
}

std::optional<Judgment> Judgment::fromJson(const QJsonObject& o) {
  const auto verdict = verdictNamed(o.value(QStringLiteral("verdict")).toString());
  const auto lean = verdictNamed(o.value(QStringLiteral("lean")).toString());
  const QJsonValue kind = o.value(QStringLiteral("kind")), reason = o.value(QStringLiteral("reason")),
                   by = o.value(QStringLiteral("by")), lines = o.value(QStringLiteral("privateLines"));
  const auto confidence = wholeNumber(o.value(QStringLiteral("confidence")));
  // A missing or mistyped key, an unknown verdict name or a non-whole confidence rejects the whole
  // judgment.
  if (!verdict || !lean || !kind.isString() || !reason.isString() || !by.isString() || !lines.isArray() || !confidence)
    return std::nullopt;
  Judgment j{*verdict, *lean, kind.toString(), reason.toString(), {}, *confidence, by.toString()};
  for (const QJsonValue& v : lines.toArray()) {
    const auto i = wholeNumber(v);
    // A single non-whole entry rejects the judgment; the order and duplicates of the entries are
    // taken as given.
    if (!i) return std::nullopt;
    j.privateLines.push_back(*i);
  }
  return j;
}

QStringList words(const QString& text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

const QStringList& workWords() {
  static const QStringList list{
      "meeting",   "client",    "customer", "deal",     "invoice",    "contract",   "launch",      "product",
      "revenue",   "investor",  "board",    "budget",   "deadline",   "strategy",   "pricing",     "marketing",
      "hire",      "proposal",  "agreement", "draft",   "email",      "ship",       "build",       "feature",
      "roadmap",   "spec",      "design",   "app",      "website",    "session",    "handoff",     "reservation",
      "property",  "agency",    "partner",  "follow up", "next step", "action item", "plan",       "schedule",
      "quarter",   "numbers",   "model",    "dashboard", "brainstorm", "idea",      "users",       "team"};
  return list;
}

const QStringList& actionPhrases() {
  static const QStringList list{"i'll ",      "i will ",  "we need to", "we should", "let's ",
                                "can you ",   "could you ", "by friday", "by monday", "tomorrow",
                                "next week",  "make sure", "send ",     "follow up"};
  return list;
}

double workScore(const QStringList& texts) {
  // The text is lowercased and padded with spaces, so a work word prefixed with a space matches
  // even at the very start. "build" counts in "builder" but not in "rebuild". Action phrases carry
  // no leading space and match anywhere.
  const QString padded = QLatin1Char(' ') + texts.join(QLatin1Char(' ')).toLower() + QLatin1Char(' ');
  // The floor of 1 keeps an empty text at 0 instead of dividing by zero. Example: 6 hits in 200
  // words give 3.0.
  const int divisor = std::max<int>(1, static_cast<int>(words(padded).size()));
  int hits = 0;
  for (const QString& w : workWords()) hits += countApart(padded, QLatin1Char(' ') + w);
  for (const QString& p : actionPhrases()) hits += countApart(padded, p);
  return hits * 100.0 / divisor;
}

Fragments fragments(const std::vector<Line>& lines) {
  // No lines gives the defaults: share 1, no words, full 0.
  if (lines.empty()) return {};
  int shortLines = 0, fullLines = 0, total = 0;
  for (const Line& l : lines) {
    const int n = static_cast<int>(words(l.text).size());
    total += n;
    if (n <= 3) ++shortLines;
    if (n >= 8) ++fullLines;
  }
  const double count = static_cast<double>(lines.size());
  return {shortLines / count, total, fullLines / count};
}

bool isChatter(const std::vector<Line>& lines, double work) {
  if (lines.empty()) return false;
  const Fragments f = fragments(lines);
  // Example: 20 lines of 70 words (3.5 a line), with one 8-word line (full 0.05) and work under
  // 1.5, are chatter.
  return static_cast<double>(f.words) / static_cast<double>(lines.size()) < 4 && f.full < 0.12 && work < 1.5;
}

std::map<int, QString> ruleRisk(const std::vector<Line>& lines) {
  std::map<int, QString> out;
  for (size_t i = 0; i < lines.size(); ++i)
    for (const Pattern& p : riskPatterns())
      if (p.re.match(lines[i].text).hasMatch()) {
        // The first matching pattern names the line and the rest are skipped; the map keeps the
        // indices ascending.
        out[static_cast<int>(i)] = p.label;
        break;
      }
  return out;
}

std::map<QString, int> tells(const std::vector<Line>& lines) {
  std::map<QString, int> out;
  for (const Line& l : lines)
    for (const Pattern& p : dropTells())
      if (p.re.match(l.text).hasMatch()) ++out[p.label];
  return out;
}

Judgment rules(const std::vector<Line>& lines, bool confidential) {
  (void)confidential;
  const Fragments f = fragments(lines);
  const double work = workScore(textsOf(lines));
  std::vector<int> risky;
  for (const auto& [i, label] : ruleRisk(lines)) risky.push_back(i);
  const QString by = QStringLiteral("rules");

  // Example: 100 words over 20 lines, 15 of them short, give a share of 0.75, so the talk is
  // noise. At 250 words or more the share test no longer applies. An empty transcript has 0 words
  // and always lands here.
  if (f.words < 60 || (f.share > 0.7 && f.words <= 249))
    return {Verdict::drop, Verdict::drop, QStringLiteral("noise"),
            QStringLiteral("mostly fragments (%1 words)").arg(f.words), {}, 80, by};
  if (isChatter(lines, work))
    return {Verdict::drop, Verdict::drop, QStringLiteral("chatter"),
            QString::asprintf("chatter with nothing to keep (%.1f words a line)",
                              static_cast<double>(f.words) / static_cast<double>(lines.size())),
            {}, 70, by};
  const std::map<QString, int> told = tells(lines);
  const auto media = told.find(QStringLiteral("media"));
  // Two or more lines with media tells and little work hold the talk as unsure, leaning drop. The
  // risky lines are still listed in case it is kept.
  if (media != told.end() && media->second >= 2 && work < 3)
    return {Verdict::unsure, Verdict::drop, QStringLiteral("media"), QStringLiteral("it reads like media playing"),
            risky, 50, by};
  const bool atWork = work >= 3;
  const QString reason = QString::asprintf("people talking (%.1f work words per 100)", work);
  // Any risky line turns keep into keep_scrubbed, and verdict and lean are set alike. Work of 3 or
  // more marks the talk as work with confidence 75; otherwise it is personal with 65.
  const Verdict verdict = risky.empty() ? Verdict::keep : Verdict::keep_scrubbed;
  return {verdict, verdict, atWork ? QStringLiteral("work") : QStringLiteral("personal"), reason, risky,
          atWork ? 75 : 65, by};
}
}  // namespace KeepScrub
