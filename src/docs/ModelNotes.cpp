/*
 * Turns numbered transcript lines into structured meeting notes with a local language model. notes
 * splits the lines into chunks and asks the model for a Draft of each under draftSchema. merged
 * then combines groups of mergeGroup rendered drafts through further model calls until one draft
 * remains. finished tidies that draft's texts, passes each citation through lineOf and keeps
 * owners only when ownerNamed finds them in the talk. Decoding is all-or-nothing, and a chunk
 * whose reply fails to decode is dropped.
 */
#include "docs/ModelNotes.h"

#include "core/Graphemes.h"
#include "dayrecord/RememberModel.h"
#include "docs/DocFile.h"
#include "docs/Schema.h"
#include "platform/model/LanguageModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>

namespace ConversationDocs {
namespace {
// Accepts only whole JSON numbers no larger than 9e15 in magnitude, below 2^53 where doubles still
// hold every integer exactly. So 12.0 gives 12, while 12.5, a string or 1e16 give nothing.
std::optional<qint64> lineNumber(const QJsonValue& v) {
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (d != std::trunc(d) || std::fabs(d) > 9e15) return std::nullopt;
  return static_cast<qint64>(d);
}

// One undecodable or non-object item fails the whole list; a value that is not an array fails too.
template <typename T, typename F>
std::optional<std::vector<T>> each(const QJsonValue& value, F decode) {
  if (!value.isArray()) return std::nullopt;
  std::vector<T> out;
  for (const QJsonValue& item : value.toArray()) {
    auto one = decode(item.toObject());
    if (!item.isObject() || !one) return std::nullopt;
    out.push_back(std::move(*one));
  }
  return out;
}

std::optional<Bullet> bulletOf(const QJsonObject& o) {
  const auto line = lineNumber(o.value(QStringLiteral("line")));
  if (!o.value(QStringLiteral("text")).isString() || !line) return std::nullopt;
  return Bullet{o.value(QStringLiteral("text")).toString(), *line};
}

std::optional<Section> sectionOf(const QJsonObject& o) {
  auto bullets = each<Bullet>(o.value(QStringLiteral("bullets")), bulletOf);
  if (!o.value(QStringLiteral("heading")).isString() || !bullets) return std::nullopt;
  return Section{o.value(QStringLiteral("heading")).toString(), std::move(*bullets)};
}

// All three texts must be strings, though empty ones pass here and are filtered in finished. The
// line must also be a whole number.
std::optional<Step> stepOf(const QJsonObject& o) {
  const auto line = lineNumber(o.value(QStringLiteral("line")));
  for (const char* text : {"action", "owner", "detail"})
    if (!o.value(QLatin1String(text)).isString()) return std::nullopt;
  if (!line) return std::nullopt;
  return Step{o.value(QStringLiteral("action")).toString(), o.value(QStringLiteral("owner")).toString(),
              o.value(QStringLiteral("detail")).toString(), *line};
}

// Nothing when the model returns no JSON or the JSON is not a complete Draft.
std::optional<Draft> ask(LanguageModel& model, const QString& instructions, const QString& prompt) {
  const ModelReply reply = model.respond({instructions, prompt, QStringLiteral("Draft"), draftSchema()});
  if (!reply.json) return std::nullopt;
  return Draft::decode(*reply.json);
}

// Each round groups the drafts mergeGroup at a time, and a lone leftover is carried over unmerged.
// Example: 9 drafts make groups of 4, 4 and 1, giving 3 drafts; the next round merges those 3 into
// 1. A failed merge puts the group's first draft in its place, so each round still shrinks the
// list and the loop ends. An empty input is returned empty.
std::vector<Draft> merged(LanguageModel& model, std::vector<Draft> partials) {
  while (partials.size() > 1) {
    std::vector<Draft> next;
    for (size_t at = 0; at < partials.size(); at += mergeGroup) {
      const size_t end = std::min(partials.size(), at + mergeGroup);
      if (end - at == 1) {
        next.push_back(std::move(partials[at]));
        continue;
      }
      QStringList renderings;
      for (size_t i = at; i < end; ++i) renderings << render(partials[i]);
      // The joined renderings are cut at mergeChars graphemes, so the tail of a large group can
      // fall outside the prompt.
      const QString prompt = Graphemes::left(renderings.join(QStringLiteral("\n\n")), mergeChars);
      auto merge = ask(model, mergeInstructions(), prompt);
      next.push_back(merge ? std::move(*merge) : std::move(partials[at]));
    }
    partials = std::move(next);
  }
  return partials;
}
}  // namespace

const QString& notesInstructions() {
  static const QString text = QStringLiteral(
      "You write meeting notes from a transcript, the way a sharp chief of staff would. Each line starts with its "
      "number in brackets and who said it. Use only what the transcript says. Group the talk into a few topics; under "
      "each, short specific bullets (names, amounts, dates, concerns, what was agreed). Then the next steps: who does "
      "what, when the transcript says who. Cite the bracketed line number each point comes from. Never invent a name, "
      "number or promise.\n"
      "Write each bullet as the point itself (\"Board consents from 2019 were never signed\"), never as who said it "
      "(\"Voice E said that...\"). Name a person only when who said it matters, and never by a label like \"Voice A\" "
      "or \"Someone\".");
  return text;
}

const QString& mergeInstructions() {
  static const QString text = QStringLiteral(
      "You merge partial notes of ONE conversation into one set. Combine topics that are the same, drop repeats, keep "
      "the most specific points and their bracketed line numbers. Never add anything new.");
  return text;
}

// Built once on first use. The model's key here is "nextSteps", while finished writes
// "next_steps".
const QJsonObject& draftSchema() {
  static const QJsonObject schema = [] {
    using Schema::list, Schema::property, Schema::record;
    const QJsonObject bullet =
        record({{"text", property("string", "One point in plain words, specific: names, amounts, dates, what was "
                                            "agreed or worried about")},
                {"line", property("integer", "The number in brackets of the line this point comes from")}});
    const QJsonObject section =
        record({{"heading", property("string", "The topic in two to six words, specific")},
                {"bullets", list("The points made about this topic", bullet, 6)}});
    const QJsonObject step =
        record({{"action", property("string", "What will be done, starting with a verb")},
                {"owner", property("string", "Who will do it, only when the transcript says so; otherwise empty")},
                {"detail", property("string", "One short line of context, or empty")},
                {"line", property("integer", "The number in brackets of the line it comes from")}});
    return record(
        {{"sections", list("The main topics in the order they came up", section, 5)},
         {"nextSteps", list("Things someone said they would do, or that must happen next", step, 8)},
         {"decisions", list("Decisions actually made, each one sentence; empty when none were",
                            QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}, 5)}});
  }();
  return schema;
}

// The whole reply is rejected if any decision is not a string.
std::optional<Draft> Draft::decode(const QString& json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  auto sections = each<Section>(o.value(QStringLiteral("sections")), sectionOf);
  auto steps = each<Step>(o.value(QStringLiteral("nextSteps")), stepOf);
  const QJsonValue decisions = o.value(QStringLiteral("decisions"));
  if (!sections || !steps || !decisions.isArray()) return std::nullopt;
  Draft draft{std::move(*sections), std::move(*steps), {}};
  for (const QJsonValue& d : decisions.toArray()) {
    if (!d.isString()) return std::nullopt;
    draft.decisions << d.toString();
  }
  return draft;
}

// Each line counts its grapheme length plus one for its newline, and a chunk closes when the next
// line would bring it to chunkChars or more. Example: with 600-grapheme lines, nine fill 5409; the
// tenth would reach 6009, so it opens a new chunk. A line never closes an empty chunk, and no
// lines give no chunks.
QStringList chunks(const QStringList& lines) {
  QStringList out;
  QString current;
  int length = 0;
  for (const QString& whole : lines) {
    const QString line = Graphemes::left(whole, lineChars);
    const int n = Graphemes::count(line);
    if (length > 0 && length + n >= chunkChars) {
      out << current;
      current.clear();
      length = 0;
    }
    current += line + QLatin1Char('\n');
    length += n + 1;
  }
  if (length > 0) out << current;
  return out;
}

// Sections become "## heading" followed by "- text [line]" bullets. Steps become "- action (owner)
// [line]" without their detail. Both are followed by a "Decisions:" list.
QString render(const Draft& draft) {
  QStringList sections;
  for (const Section& s : draft.sections) {
    QStringList bullets;
    for (const Bullet& b : s.bullets) bullets << QStringLiteral("- %1 [%2]").arg(b.text).arg(b.line);
    sections << QStringLiteral("## ") + s.heading + QLatin1Char('\n') + bullets.join(QLatin1Char('\n'));
  }
  QStringList steps;
  for (const Step& s : draft.nextSteps) steps << QStringLiteral("- %1 (%2) [%3]").arg(s.action, s.owner).arg(s.line);
  QStringList decisions;
  for (const QString& d : draft.decisions) decisions << QStringLiteral("- ") + d;
  return sections.join(QLatin1Char('\n')) + QStringLiteral("\nNext steps:\n") + steps.join(QLatin1Char('\n')) +
         QStringLiteral("\nDecisions:\n") + decisions.join(QLatin1Char('\n'));
}

// Example: for owner " Dana Smith " with "Dana" among the speakers, the first word "dana" prefixes
// a lower-cased speaker name, so "Dana Smith" is kept. A blank owner, or one whose first word is a
// single grapheme, gives "". Failing the speakers, a case-insensitive substring of the talk is
// enough.
QString ownerNamed(const QString& owner, const QString& said, const QSet<QString>& speakers) {
  const QString trimmed = owner.trimmed();
  const QStringList words = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return {};
  const QString first = words.first().toLower();
  if (Graphemes::count(first) < 2) return {};
  for (const QString& speaker : speakers)
    if (speaker.toLower().startsWith(first)) return trimmed;
  return said.toLower().contains(first) ? trimmed : QString();
}

// The citation pattern drops forms like " [12]", " [3, 4]" or " [5-7]" with their leading space.
// The opener pattern drops a leading "Voice E said that " or "Speaker 2 notes ". If nothing is
// left, the original text is returned as it was.
QString tidy(const QString& text) {
  static const QRegularExpression citation(QStringLiteral("\\s*\\[\\d+(?:[,\\s-]+\\d+)*\\]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression opener(
      QStringLiteral("^(?:Voice [A-Z]|Someone|The other person|Speaker \\d+)\\s+(?:said|says|stated|states|explained|"
                     "explains|noted|notes|mentioned|mentions|described|describes|confirmed|confirms|added|adds|"
                     "clarified|clarifies|suggested|suggests|asked|asks)\\s+(?:that\\s+)?"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  QString out = text;
  out.remove(citation);
  out.remove(opener);
  out = out.trimmed();
  if (out.isEmpty()) return text;
  // Uppercases the first code point, taking two UTF-16 units when it is a surrogate pair.
  const qsizetype firstLength = out.at(0).isHighSurrogate() && out.size() > 1 ? 2 : 1;
  return out.left(firstLength).toUpper() + out.mid(firstLength);
}

// Sections with an empty heading are dropped whole, but a section whose bullets are all empty
// stays with an empty list. Steps need a non-empty action; their owner goes through ownerNamed
// instead of tidy.
QJsonObject finished(const Draft& draft, int first, int last, const QString& said, const QSet<QString>& speakers) {
  QJsonArray sections;
  for (const Section& s : draft.sections) {
    if (s.heading.isEmpty()) continue;
    QJsonArray bullets;
    for (const Bullet& b : s.bullets)
      if (!b.text.isEmpty())
        bullets.append(QJsonObject{{QStringLiteral("text"), tidy(b.text)},
                                   {QStringLiteral("line"), lineOf(static_cast<double>(b.line), first, last)}});
    sections.append(QJsonObject{{QStringLiteral("heading"), tidy(s.heading)}, {QStringLiteral("bullets"), bullets}});
  }
  QJsonArray steps;
  for (const Step& s : draft.nextSteps)
    if (!s.action.isEmpty())
      steps.append(QJsonObject{{QStringLiteral("action"), tidy(s.action)},
                               {QStringLiteral("owner"), ownerNamed(s.owner, said, speakers)},
                               {QStringLiteral("detail"), tidy(s.detail)},
                               {QStringLiteral("line"), lineOf(static_cast<double>(s.line), first, last)}});
  QJsonArray decisions;
  for (const QString& d : draft.decisions)
    if (!d.isEmpty()) decisions.append(tidy(d));
  return {{QStringLiteral("sections"), sections},
          {QStringLiteral("next_steps"), steps},
          {QStringLiteral("decisions"), decisions}};
}

// Chunks the model failed to answer are skipped. If every chunk failed, the result is nothing;
// otherwise the single merged draft is finished.
std::optional<QJsonObject> notes(LanguageModel& model, const QStringList& lines, int first, int last,
                                 const QString& said, const QSet<QString>& speakers) {
  if (lines.isEmpty() || !RememberModel::isAvailable(model)) return std::nullopt;
  std::vector<Draft> partials;
  for (const QString& chunk : chunks(lines))
    if (auto draft = ask(model, notesInstructions(), chunk)) partials.push_back(std::move(*draft));
  partials = merged(model, std::move(partials));
  if (partials.empty()) return std::nullopt;
  return finished(partials.front(), first, last, said, speakers);
}
}  // namespace ConversationDocs
