/*
 * Finds a talk's speaker from self-introductions in its first lines, and names talks.
 * selfIntroduced scans the lead's lines with two introduction patterns. It drops matches that
 * start inside an open quotation and names that contain filler or group words. talkPlausible and
 * nameTalk build on it, with eventName supplying the calendar event over the span.
 */
#include "daygraph/TalkNaming.h"

#include "daygraph/EventNames.h"

#include <QRegularExpression>
#include <QSet>

namespace DayGraph {
namespace {
// Counts every line of the conversation, not only the lead's.
constexpr int introductionLines = 60;

// Words that follow "I'm" without being a name ("I'm Glad", "I'm South African").
const QSet<QString>& notNames() {
  static const QSet<QString> words{
      "So",      "Here",     "Really",   "Not",     "Very",   "The",   "Going", "Just", "Glad",   "Happy",   "Excited",
      "Sure",    "Thrilled", "Honored",  "Also",    "Now",    "Back",  "Today", "From", "Speaking", "Talking", "With",
      "And",     "Your",     "Our",      "This",    "That",   "Like",  "Still", "Always", "Pretty"};
  return words;
}

const QSet<QString>& groupWords() {
  static const QSet<QString> words{
      "African", "American", "Asian",     "European", "Canadian",  "British", "English",  "Irish",
      "Scottish", "Australian", "Indian", "Chinese",  "Japanese",  "Korean",  "Turkish",  "Mexican",
      "Brazilian", "German",   "French",  "Italian",  "Spanish",   "Dutch",   "Swiss",    "Israeli",
      "Arab",    "Latino",     "Latina",  "Jewish",   "Christian", "Muslim",  "Russian",  "Ukrainian",
      "Polish",  "Greek",      "Nigerian", "Kenyan",  "Egyptian"};
  return words;
}

const std::vector<QRegularExpression>& introductions() {
  static const std::vector<QRegularExpression> patterns = [] {
    std::vector<QRegularExpression> out;
    for (const char* p : {R"((?i:\bmy name is|\bmy name's)\s+([A-Z][a-z]+(?:\s+[A-Z][a-z]+)?))",
                          R"((?i:\bi'm|\bi am)\s+([A-Z][a-z]+\s+[A-Z][a-z]+)\b)"}) {
      QRegularExpression re(QString::fromLatin1(p), QRegularExpression::UseUnicodePropertiesOption);
      if (re.isValid()) out.push_back(std::move(re));
    }
    return out;
  }();
  return patterns;
}

bool letterOrDigit(QChar c) { return c.isLetter() || c.isDigit(); }

// Whether the text ends inside a quotation: someone else's words.
bool insideQuotes(const QString& before) {
  // Curly openers and closers set and clear their flag, while a straight double quote toggles. In
  // "He said 'hi' earlier", the first ' follows a space and opens; the second follows i with a
  // space after it, and closes.
  bool dbl = false, single = false;
  for (qsizetype i = 0; i < before.size(); ++i) {
    const QChar c = before[i];
    const QChar prev = i > 0 ? before[i - 1] : QChar(' ');
    const QChar next = i + 1 < before.size() ? before[i + 1] : QChar(' ');
    switch (c.unicode()) {
      case 0x201C: dbl = true; break;
      case 0x201D: dbl = false; break;
      case 0x0022: dbl = !dbl; break;
      case 0x2018: single = true; break;
      case 0x0027:
      case 0x2019:
        // An apostrophe inside a word (don't) is no quote.
        if (!letterOrDigit(prev))
          single = true;
        else if (single && !next.isLetter())
          single = false;
        break;
      default: break;
    }
  }
  return dbl || single;
}

std::optional<QString> acceptedName(const QString& captured) {
  // Any filler or group word rejects the whole capture: "Glad Today" fails on Glad.
  const QStringList words = captured.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& w : words)
    if (notNames().contains(w) || groupWords().contains(w)) return std::nullopt;
  return words.join(QLatin1Char(' '));
}
}  // namespace

bool isAnonymous(const QString& label) { return label.isEmpty() || label.startsWith(QStringLiteral("Voice ")); }

std::optional<QString> selfIntroduced(const std::vector<Line>& lines, const QString& lead) {
  const size_t read = std::min(lines.size(), static_cast<size_t>(introductionLines));
  for (size_t i = 0; i < read; ++i) {
    if (lines[i].speaker != lead) continue;
    const QString& text = lines[i].text;
    for (const QRegularExpression& pattern : introductions()) {
      auto matches = pattern.globalMatch(text);
      while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        if (insideQuotes(text.left(m.capturedStart(0)))) continue;
        if (auto name = acceptedName(m.captured(1))) return name;
      }
    }
  }
  return std::nullopt;
}

bool talkPlausible(const QString& lead, const std::vector<Line>& lines, const std::vector<CalendarEvent>& events,
                   double from, double to) {
  if (selfIntroduced(lines, lead)) return true;
  // A named lead that never introduced itself counts as a conversation, even at an event.
  if (!isAnonymous(lead)) return false;
  return eventName(events, from, to).has_value();
}

// Overwrites talk, event and who, whatever they held.
void nameTalk(Conversation& c, const QString& lead, const std::vector<CalendarEvent>& events, bool badTitle) {
  const std::optional<QString> event = eventName(events, c.from, c.to);
  c.talk = true;
  c.event = event;
  if (auto name = selfIntroduced(c.lines, lead))
    c.who = *name;
  else if (!isAnonymous(lead))
    c.who = lead;
  else if (event)
    c.who = QStringLiteral("Speaker at ") + *event;
  else
    c.who = QStringLiteral("Speaker");

  // A bad title counts as empty. A title starting with "talk" in any case, such as "TALKS we
  // liked", is left untrimmed, as it was.
  const QString title = badTitle ? QString() : trimSpacesAndTabs(c.title);
  if (title.toLower().startsWith(QStringLiteral("talk"))) return;
  if (!title.isEmpty())
    c.title = QStringLiteral("Talk: ") + title;
  else if (event)
    c.title = QStringLiteral("Talk at ") + *event;
  else
    c.title = QStringLiteral("Talk");
}
}  // namespace DayGraph
