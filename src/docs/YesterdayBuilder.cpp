/*
 * Turns a day's transcript into conversations and asks the model to title them. read() loads the
 * lines, divides them by source, and splits each source at long silences. preferPrimary() then
 * removes talk both devices heard, using echoes() and the ledger's share of time this computer was
 * primary. The survivors are merged in start order, and markKept() flags those covered by kept
 * meetings. echoes() compares two conversations through their long words and three-word runs, both
 * taken from wordsOf(). gistWho() asks the model for a title, summary and other person, then
 * checks the person against the transcript.
 */
#include "docs/YesterdayBuilder.h"

#include "core/Graphemes.h"
#include "core/Json.h"
#include "dayrecord/Confidential.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/RememberModel.h"
#include "docs/DocContext.h"
#include "docs/Schema.h"
#include "handoff/HandoffLedger.h"
#include "platform/model/LanguageModel.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace YesterdayBuilder {
namespace {
// Seconds a conversation may reach beyond the other's span and still count as inside it.
constexpr double echoSlack = 60;
constexpr int longWord = 5;
constexpr int conversationTitleLength = 60;
constexpr double sharedLongWords = 0.5;
constexpr double sharedTriples = 0.15;
// Graphemes of transcript sent to the model, less the outline's cost.
constexpr int promptBudget = 6000;
constexpr int leadAtMost = 1500;
constexpr int spreadParts = 6;

// Lower-cased words: runs of letters (an accent stays with its letter) and "'".
QStringList wordsOf(const QString& text) {
  const QString lower = text.toLower();
  QStringList out;
  QString current;
  // Walking by grapheme keeps a combining accent with its letter; only the first code point
  // decides. Unlike Polish's words(), digits split words here.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
  qsizetype at = 0;
  while (finder.toNextBoundary() != -1) {
    const QString character = lower.mid(at, finder.position() - at);
    at = finder.position();
    const char32_t first = character.toUcs4().value(0);
    if (first == U'\'' || QChar::isLetter(first)) {
      current += character;
    } else if (!current.isEmpty()) {
      out << current;
      current.clear();
    }
  }
  if (!current.isEmpty()) out << current;
  return out;
}

QSet<QString> longWords(const DayConversation& c) {
  QSet<QString> out;
  for (const DayLine& line : c.lines)
    for (const QString& w : wordsOf(line.text))
      if (Graphemes::count(w) >= longWord) out.insert(w);
  return out;
}

// Runs of three words within one line.
QSet<QString> triples(const DayConversation& c) {
  QSet<QString> out;
  for (const DayLine& line : c.lines) {
    const QStringList w = wordsOf(line.text);
    // `i + 2 < size` leaves lines of fewer than three words without triples.
    for (qsizetype i = 0; i + 2 < w.size(); ++i) out.insert(w[i] + QLatin1Char(' ') + w[i + 1] + QLatin1Char(' ') + w[i + 2]);
  }
  return out;
}

double sharedShare(const QSet<QString>& mine, const QSet<QString>& theirs) {
  qsizetype shared = 0;
  for (const QString& x : mine)
    if (theirs.contains(x)) ++shared;
  // `mine` must not be empty; echoes() checks that before calling.
  return static_cast<double>(shared) / static_cast<double>(mine.size());
}

void byStart(std::vector<DayConversation>& convs) {
  std::stable_sort(convs.begin(), convs.end(), [](const DayConversation& a, const DayConversation& b) { return a.from < b.from; });
}

// The time of [from, to] that the spans cover, each moment counted once.
double covered(double from, double to, std::vector<DayMemory::Span> spans) {
  // `reached` is the furthest end so far, so overlaps count once. Over [0,20], spans [0,10] and
  // [5,15] give 10, then 15−10=5, for 15.
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.from < b.from; });
  double total = 0, reached = from;
  for (const auto& s : spans) {
    const double a = std::max({s.from, from, reached}), b = std::min(s.to, to);
    if (b > a) total += b - a;
    reached = std::max(reached, b);
  }
  return total;
}

void markKept(std::vector<DayConversation>& convs, const QString& root) {
  const auto spans = DayMemory::keptMeetingSpans(root);
  // Without kept spans, every conversation keeps the `kept` flag split() gave it.
  if (!spans || spans->empty()) return;
  for (DayConversation& c : convs) {
    // A length floor of 1 avoids dividing by zero; at least keptCover (80%) covered marks it kept.
    const double length = std::max(1.0, c.to - c.from);
    c.kept = covered(c.from, c.to, *spans) / length >= keptCover;
  }
}

QString ownerName() {
  const auto names = ConversationDocs::context().ownerNames;
  const QStringList list = names ? names() : QStringList();
  // Falls back to a neutral phrase when the context gives no names.
  return list.isEmpty() ? QStringLiteral("the person") : list.first();
}
}  // namespace

std::vector<DayConversation> split(std::vector<DayLine> lines) {
  // Stable, so lines with equal times keep their file order.
  std::stable_sort(lines.begin(), lines.end(), [](const DayLine& a, const DayLine& b) { return a.t < b.t; });
  std::vector<DayConversation> out;
  std::vector<DayLine> stretch;
  auto close = [&out, &stretch] {
    if (static_cast<int>(stretch.size()) >= minLines) {
      const double from = stretch.front().t;
      // Stretches under minLines are dropped. The start time fills two fields, and the title is
      // the first line cut to 60 graphemes.
      out.push_back({from, from, stretch.back().t, stretch, Graphemes::left(stretch.front().text, conversationTitleLength), QString(), false});
    }
    stretch.clear();
  };
  for (DayLine& line : lines) {
    // A silence longer than `gap` ends the stretch: lines at 0, 100 and 700 split between 100 and
    // 700.
    if (!stretch.empty() && line.t - stretch.back().t > gap) close();
    stretch.push_back(std::move(line));
  }
  close();
  return out;
}

bool echoes(const DayConversation& c, const DayConversation& o) {
  // `c` must sit within `o`'s span widened by echoSlack on each side.
  if (c.from < o.from - echoSlack || c.to > o.to + echoSlack) return false;
  const QSet<QString> words = longWords(c);
  const QSet<QString> runs = triples(c);
  // Without long words or triples nothing can echo, and both shares below get nonzero
  // denominators.
  if (words.isEmpty() || runs.isEmpty()) return false;
  // The shares are taken over `c`'s sets, so a short `c` inside a long `o` can echo it but not the
  // reverse.
  if (sharedShare(words, longWords(o)) < sharedLongWords) return false;
  return sharedShare(runs, triples(o)) >= sharedTriples;
}

std::vector<DayConversation> dropEchoes(const std::vector<DayConversation>& convs,
                                        const std::vector<DayConversation>& others) {
  std::vector<DayConversation> out;
  for (const DayConversation& c : convs)
    if (std::none_of(others.begin(), others.end(), [&c](const DayConversation& o) { return echoes(c, o); }))
      out.push_back(c);
  return out;
}

std::pair<std::vector<DayConversation>, std::vector<DayConversation>> preferPrimary(
    const std::vector<DayConversation>& mine, const std::vector<DayConversation>& phone, const Share& myShare) {
  QSet<double> dropped, confirmed;
  for (const DayConversation& p : phone) {
    // A phone conversation is dropped only when this computer was primary for at least half its
    // span and one of its own conversations matches. That match is then kept unconditionally.
    if (mine.empty() || myShare(p.from, p.to) < 0.5) continue;
    for (const DayConversation& m : mine)
      if (echoes(p, m)) {
        dropped.insert(p.id);
        confirmed.insert(m.id);
        break;
      }
  }
  std::vector<DayConversation> phoneKept, mineKept, mineOthers;
  for (const DayConversation& p : phone)
    if (!dropped.contains(p.id)) phoneKept.push_back(p);
  for (const DayConversation& m : mine) (confirmed.contains(m.id) ? mineKept : mineOthers).push_back(m);
  // This computer's unconfirmed conversations are dropped when they echo a phone conversation that
  // stayed, since there the phone was primary.
  for (DayConversation& m : dropEchoes(mineOthers, phoneKept)) mineKept.push_back(std::move(m));
  byStart(mineKept);
  return {mineKept, phoneKept};
}

std::vector<DayConversation> read(const QString& day, const QString& root) {
  std::vector<DayLine> mineLines, phoneLines;
  for (DayLine& line : DayMemory::readJSONL<DayLine>(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl")))
    (line.src == QStringLiteral("iphone") ? phoneLines : mineLines).push_back(std::move(line));
  const std::vector<HandoffRow> rows = HandoffLedger::read(root);
  const auto deviceID = ConversationDocs::context().deviceID;
  const QString device = deviceID ? deviceID() : QString();
  // Without a device of our own no stretch was ours; an empty device in
  // the ledger means nobody held the record.
  const auto [mine, phone] = preferPrimary(split(std::move(mineLines)), split(std::move(phoneLines)),
                                           [&](double from, double to) {
                                             // With no device of its own, the share is 0, so no
                                             // phone conversation is dropped and matching local
                                             // copies give way.
                                             return device.isEmpty() ? 0.0 : HandoffLedger::share(device, from, to, rows);
                                           });
  std::vector<DayConversation> all = mine;
  all.insert(all.end(), phone.begin(), phone.end());
  byStart(all);
  markKept(all, root);
  return all;
}

QString gistInstructions(const QString& owner, const std::vector<DayLine>& lines) {
  QString text = QStringLiteral("Title and summarize one conversation from ") + owner +
                 QStringLiteral("'s day. Use only what the transcript says. ") + owner +
                 QStringLiteral(" is the person whose day this is, never the other person on the call.");
  // Without any "You" line, the model is told not to credit the owner with anything.
  if (std::none_of(lines.begin(), lines.end(), [](const DayLine& l) { return l.who == QStringLiteral("You"); }))
    text += QStringLiteral(" No line here is marked as ") + owner + QStringLiteral("'s own speech, so never write that ") +
            owner + QStringLiteral(" said, discussed or did anything. Say what the speakers said.");
  return text;
}

QString verifiedWho(const QString& who, const std::vector<DayLine>& lines, const QString& owner) {
  // One run of letters with their marks; the first run in `who` is the name that gets checked.
  static const QRegularExpression letters(QStringLiteral("(?:\\p{L}\\p{M}*)+"));
  const QString trimmed = who.trimmed();
  const QString first = letters.match(trimmed).captured(0);
  // A name under two graphemes, or one equal to the owner's name ignoring case, is discarded.
  if (Graphemes::count(first) < 2 || first.toLower() == owner.toLower()) return {};
  QStringList texts;
  for (const DayLine& l : lines) texts << l.text;
  // Escaping makes the name literal, and Unicode properties let \b work around non-ASCII letters.
  const QRegularExpression named(QStringLiteral("\\b") + QRegularExpression::escape(first.toLower()) + QStringLiteral("\\b"),
                                 QRegularExpression::UseUnicodePropertiesOption);
  // The whole trimmed answer is returned, company or role included, once its first word appears in
  // the transcript.
  return named.match(texts.join(QLatin1Char(' ')).toLower()).hasMatch() ? trimmed : QString();
}

const QJsonObject& gistSchema() {
  static const QJsonObject schema = Schema::record(
      {{"title", Schema::property("string", "A short specific title, at most eight words, naming the subject or the "
                                            "other person; never the name of the person whose day this is, never the "
                                            "word 'day'")},
       {"summary", Schema::property("string", "Two sentences: what was discussed and anything decided or promised")},
       {"who", Schema::property("string", "The other person, exactly as the transcript names them, with their company "
                                          "or role only if the transcript says it. Empty when no name for them "
                                          "appears in the transcript. Never the person whose day this is. Always a "
                                          "person: never a product, app, company or event named in the talk.")}});
  return schema;
}

std::optional<Gist> gistWho(const DayConversation& conversation, const QStringList& outline) {
  const ConversationDocs::Context c = ConversationDocs::context();
  if (!RememberModel::isAvailable(*c.model)) return std::nullopt;
  // Talk inside a confidential span is never sent to the model.
  if (Confidential::covers(conversation.from, conversation.to)) return std::nullopt;
  const QString lead = outline.isEmpty()
                           ? QString()
                           : QStringLiteral("Topics, in order: ") + outline.join(QStringLiteral("; ")) + QStringLiteral("\n\n");
  // The outline costs at most leadAtMost, so the budget stays at least 4500. An 800-grapheme lead
  // leaves 5200.
  const int budget = promptBudget - std::min(Graphemes::count(lead), leadAtMost);
  const QString owner = ownerName();
  const ModelReply reply =
      c.model->respond({gistInstructions(owner, conversation.lines),
                        lead + DayLine::fitSpread(conversation.lines, budget, spreadParts), QStringLiteral("Gist"), gistSchema()});
  if (!reply.json) return std::nullopt;
  const QJsonObject answer = Json::decodeObject(reply.json->toUtf8()).value_or(QJsonObject());
  // All three fields must be strings, or the reply is discarded.
  for (const char* key : {"title", "summary", "who"})
    if (!answer.value(QLatin1String(key)).isString()) return std::nullopt;
  return Gist{answer.value(QStringLiteral("title")).toString(), answer.value(QStringLiteral("summary")).toString(),
              verifiedWho(answer.value(QStringLiteral("who")).toString(), conversation.lines, owner)};
}

std::optional<std::pair<QString, QString>> gist(const DayConversation& conversation) {
  // Sends no outline and drops the person.
  const auto g = gistWho(conversation, {});
  if (!g) return std::nullopt;
  return std::pair{g->title, g->summary};
}
}  // namespace YesterdayBuilder
