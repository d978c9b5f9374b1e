/*
 * Reads one heard line as a VoiceCommand by matching regular expressions against a normalised
 * copy: lowercase, only letters, digits, spaces and hyphens, and single spaces. Going on or off
 * the record needs no name. Stopping needs the wake or full name within three words before the
 * stop phrase, and keeping or forgetting needs the name anywhere in the line. Rules are tried in
 * that order and the first match wins; compiled expressions are shared through one locked cache.
 */
#include "dayrecord/VoiceCommand.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <mutex>

namespace {
// The spoken short name is "quill"; the rest of the name ("on") or what the
// recogniser hears in its place may follow.
#define REST "(on|ion|un|en|an)"
#define WAKE "\\b(hey|hi|okay|ok) quill( ?" REST ")?\\b"
#define FULL "\\bquill ?" REST "\\b"

const QRegularExpression& re(const char* pattern) {
  // One compiled expression per pattern text, shared by every call.
  static std::map<const char*, QRegularExpression> cache;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(pattern);
  if (it == cache.end()) it = cache.emplace(pattern, QRegularExpression(QString::fromLatin1(pattern))).first;
  return it->second;
}

bool found(const char* pattern, const QString& s) { return re(pattern).match(s).hasMatch(); }

const std::map<QString, int>& numberWords() {
  static const std::map<QString, int> table{
      {QStringLiteral("one"), 1},        {QStringLiteral("two"), 2},         {QStringLiteral("three"), 3},
      {QStringLiteral("four"), 4},       {QStringLiteral("five"), 5},        {QStringLiteral("ten"), 10},
      {QStringLiteral("fifteen"), 15},   {QStringLiteral("twenty"), 20},     {QStringLiteral("thirty"), 30},
      {QStringLiteral("forty"), 40},     {QStringLiteral("forty five"), 45}, {QStringLiteral("forty-five"), 45},
      {QStringLiteral("sixty"), 60},     {QStringLiteral("an"), 60},         {QStringLiteral("a"), 60}};
  return table;
}

// A decimal integer clamped to 1…240; a long run of digits saturates instead
// of overflowing.
std::optional<int> clampedMinutes(const QString& n) {
  // Only digits with an optional sign pass, so a word such as "ten" fails here and is looked up in
  // the word table instead. Values saturate at one million while read: "99999999999" ends as 240,
  // and "-5" or "0" end as 1.
  if (!re("^[+-]?[0-9]+$").match(n).hasMatch()) return std::nullopt;
  long long value = 0;
  for (const QChar c : n)
    if (c.isDigit()) value = std::min(value * 10 + c.digitValue(), 1'000'000LL);
  if (n.startsWith(QLatin1Char('-'))) value = -value;
  return static_cast<int>(std::clamp(value, 1LL, 240LL));
}

VoiceCommand forgetCommand(const QString& s) {
  // "last hour" wins over any minute count in the same line, and a forget line with no "last …
  // minute" forgets five minutes.
  if (found("\\blast (hour|an hour|one hour)\\b", s)) return VoiceCommand::forgetLast(60);
  const auto m = re("last ([0-9]+|[a-z\\-]+(?: [a-z]+)?) minutes?").match(s);
  if (!m.hasMatch()) return VoiceCommand::forgetLast(5);
  // The whole match is trimmed down to its number: "last forty five minutes" becomes "forty five",
  // which the table gives as 45.
  QString n = m.captured(0);
  n.remove(QStringLiteral("last "));
  n.remove(re(" minutes?"));
  if (auto minutes = clampedMinutes(n)) return VoiceCommand::forgetLast(*minutes);
  if (auto it = numberWords().find(n); it != numberWords().end()) return VoiceCommand::forgetLast(it->second);
  return VoiceCommand::forgetLast(5);
}
}  // namespace

std::optional<VoiceCommand> VoiceCommand::parse(const QString& text) {
  QString s = text.toLower();
  // Apostrophes become spaces, so "we're" reads "we re", which the stop pattern's "we ?re"
  // accepts.
  s.replace(re("[^a-z0-9 \\-]"), QStringLiteral(" "));
  s.replace(re(" +"), QStringLiteral(" "));
  s = s.trimmed();

  if (found("\\b(back|we're back|we are back|go back|going back) on the record\\b", s) ||
      found("^(ok |okay |all right |alright )?on the record$", s))
    return onRecord();
  if (found("\\boff the record\\b", s)) return offRecord();

  const bool wake = found(WAKE, s);
  const bool full = found(FULL, s);
  if (found("\\b((hey|hi|okay|ok) quill( ?" REST ")?|quill ?" REST ")( [a-z0-9\\-]+){0,3} "
            "((stop|end|finish) (keeping|recording|saving|the recording)|(we ?re|we are|i ?m|i am) (done|finished))\\b",
            s))
    return stopKeeping();
  if (!wake && !full) return std::nullopt;
  const bool forget = s.contains(QStringLiteral("forget"));
  // A wake phrase without "forget" is enough to keep; the full name alone also needs a keep
  // phrase.
  if (wake && !forget) return keepNow();
  if (forget) return forgetCommand(s);
  if (found("\\b(keep|save|record|maintain|hold on to|remember) (this|that|it|the conversation|our conversation)\\b", s))
    return keepNow();
  return std::nullopt;
}
