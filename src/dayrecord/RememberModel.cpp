/*
 * Builds one Remember request for the language model: instructions naming the owner, a JSON schema
 * of at most ten kind/text items, the already-noted texts and the transcript batch. It then
 * filters the answer down to known kinds, long enough texts and nothing already noted. extract
 * first drops the oldest noted texts until the prompt fits promptBudgetChars. When the batch alone
 * is too long, or the model reports an overflow, extract hands it to halves, which splits it by
 * lines and calls extract on each half with depth + 1. A nullopt result means unavailable or
 * declined; an empty vector is a real answer.
 */
#include "dayrecord/RememberModel.h"

#include "core/Log.h"
#include "dayrecord/DayMemory.h"
#include "platform/model/LanguageModel.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// Every length in this file is measured with DayMemory::characterCount, the same count the pass
// uses for pendingChars.
int chars(const QString& text) { return DayMemory::characterCount(text); }

// An empty list still gives the prompt a visible "(none)"; otherwise each text becomes one "- "
// line, joined without a trailing newline.
QString notedText(const QStringList& noted) {
  if (noted.isEmpty()) return QStringLiteral("(none)");
  QStringList lines;
  for (const QString& n : noted) lines << QStringLiteral("- ") + n;
  return lines.join(QLatin1Char('\n'));
}

// The items of an answer: kinds in the set, texts of four characters or
// more, nothing already noted.
std::optional<std::vector<RememberItem>> itemsOf(const QString& json, const QStringList& alreadyNoted) {
  // Text that is not JSON, or JSON that is not an object, gives an empty object here, so "items"
  // is undefined and the answer counts as declined rather than empty.
  const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
  const QJsonValue items = doc.object().value(QStringLiteral("items"));
  if (!items.isArray()) return std::nullopt;
  QSet<QString> noted;
  // The already-noted match is case-insensitive: both sides are lowercased before comparing.
  for (const QString& n : alreadyNoted) noted.insert(n.toLower());
  std::vector<RememberItem> out;
  for (const QJsonValue& v : items.toArray()) {
    // An array entry that is not an object becomes an empty object, so its kind is empty and it is
    // skipped below.
    const QJsonObject o = v.toObject();
    QString kind = o.value(QStringLiteral("kind")).toString().toLower();
    while (!kind.isEmpty() && (kind.front() == QLatin1Char(' ') || kind.front() == QLatin1Char('\t'))) kind.remove(0, 1);
    while (!kind.isEmpty() && (kind.back() == QLatin1Char(' ') || kind.back() == QLatin1Char('\t'))) kind.chop(1);
    const QString text = o.value(QStringLiteral("text")).toString().trimmed();
    // With leastItemChars at 4, "call" is kept and "ok" is dropped. Only earlier notes are
    // checked, so an item repeated within one answer is kept each time.
    if (!RememberModel::kinds().contains(kind) || chars(text) < RememberModel::leastItemChars ||
        noted.contains(text.toLower()))
      continue;
    out.push_back({kind, text});
  }
  return out;
}
}  // namespace

namespace RememberModel {
// Built once on first use and shared by every call; itemsOf checks kinds against it.
const QSet<QString>& kinds() {
  static const QSet<QString> set{QStringLiteral("todo"),   QStringLiteral("promise"), QStringLiteral("date"),
                                 QStringLiteral("person"), QStringLiteral("idea"),    QStringLiteral("decision")};
  return set;
}

// QString::arg replaces every %1, so the owner's name (or "the person") appears in each place the
// instructions mention them.
QString instructions(const QString& owner) {
  return QStringLiteral(
             "You read a stretch of %1's day: their own microphone plus the calls and audio on their Mac, as "
             "timestamped transcript lines. Pull out only what %1 would want to remember later. todo: something %1 "
             "needs to do, or promised to do, written as a short imperative in the shape \"<verb> <who or what> "
             "<when, if said>\", never \"%1 will\". Keep the time words that were actually said; never add one. "
             "promise: something SOMEONE ELSE said they would do, naming who. date: an appointment, deadline, time or "
             "date with what it is for. person: a fact about a named person (role, company, family, preference, "
             "contact detail). idea: an idea worth keeping. decision: something that was decided. Lines starting "
             "with \u25B8 used a commitment phrase: check each one and keep it only when it is a real commitment or "
             "plan, reworded. Skip small talk, filler, half sentences you cannot read, hypotheticals, jokes, songs, "
             "phone menus, hold and greeting scripts, things already done, and anything in the already-noted list. "
             "Every item must be supported by the transcript; never invent names, numbers or dates. Return an empty "
             "list when nothing qualifies.")
      .arg(owner);
}

// Each item must have exactly kind and text as strings. The top level must be an object holding
// only an "items" array of at most 10 such items.
QJsonObject schema() {
  const QJsonObject item{
      {QStringLiteral("type"), QStringLiteral("object")},
      {QStringLiteral("properties"),
       QJsonObject{{QStringLiteral("kind"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                {QStringLiteral("description"),
                                 QStringLiteral("Exactly one of: todo, promise, date, person, idea, decision")}}},
                   {QStringLiteral("text"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                {QStringLiteral("description"),
                                 QStringLiteral("One short self-contained sentence naming who and what, readable a "
                                                "week later without the transcript")}}}}},
      {QStringLiteral("required"), QJsonArray{QStringLiteral("kind"), QStringLiteral("text")}},
      {QStringLiteral("additionalProperties"), false}};
  return {{QStringLiteral("type"), QStringLiteral("object")},
          {QStringLiteral("properties"),
           QJsonObject{{QStringLiteral("items"),
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                    {QStringLiteral("description"),
                                     QStringLiteral("Things worth remembering from this stretch of the day. An empty "
                                                    "list when nothing qualifies.")},
                                    {QStringLiteral("maxItems"), 10},
                                    {QStringLiteral("items"), item}}}}},
          {QStringLiteral("required"), QJsonArray{QStringLiteral("items")}},
          {QStringLiteral("additionalProperties"), false}};
}

bool isAvailable(LanguageModel& model) { return model.available(); }

std::optional<std::vector<RememberItem>> extract(LanguageModel& model, const QString& transcript,
                                                 const QStringList& alreadyNoted, const QString& owner, int depth) {
  // Checked before any prompt is built, so an absent model costs nothing and the caller falls back
  // to the keyword pass.
  if (!model.available()) return std::nullopt;
  QStringList noted = alreadyNoted;
  QString notedPart = notedText(noted);
  const int batchChars = chars(transcript);
  // Example: a batch of 8000 characters with a noted part of 700 is over the 8500 budget, so the
  // oldest texts go until the noted part is 500 or less. The loop stops once the list is empty,
  // even if the batch alone is still over budget.
  while (!noted.isEmpty() && chars(notedPart) + batchChars > promptBudgetChars) {
    noted.removeFirst();  // the oldest goes first
    notedPart = notedText(noted);
  }
  // A batch over budget on its own is split before any request while depth is below maxDepth (3);
  // at depth 3 it is sent whole.
  if (batchChars > promptBudgetChars && depth < maxDepth) return halves(model, transcript, alreadyNoted, owner, depth);

  const ModelRequest request{instructions(owner),
                             QStringLiteral("Already noted today:\n") + notedPart + QStringLiteral("\n\nTranscript:\n") +
                                 transcript,
                             QStringLiteral("RememberItems"), schema()};
  const ModelReply reply = model.respond(request);
  if (!reply.json) {
    // An overflow is retried in halves only up to depth 2, so the halves reach depth 3 at most,
    // and only when there is more than one line to split.
    if (reply.failure.kind == ModelFailure::Kind::overflow && depth <= 2 && transcript.contains(QLatin1Char('\n'))) {
      NSLog("Quillon Remember: batch too long for the on-device model; reading it in two halves");
      return halves(model, transcript, alreadyNoted, owner, depth);
    }
    NSLog("Quillon Remember: on-device model declined (%@); using the keyword pass", reply.failure.description);
    return std::nullopt;
  }
  // The answer is filtered against the full alreadyNoted list, not the trimmed one the prompt
  // carried.
  auto items = itemsOf(*reply.json, alreadyNoted);
  if (!items) NSLog("Quillon Remember: on-device model declined (an answer without items); using the keyword pass");
  return items;
}

std::optional<std::vector<RememberItem>> halves(LanguageModel& model, const QString& transcript,
                                                const QStringList& alreadyNoted, const QString& owner, int depth) {
  const QStringList lines = transcript.split(QLatin1Char('\n'));
  if (lines.size() < 2) return std::nullopt;
  const qsizetype half = lines.size() / 2;
  const auto first = extract(model, lines.mid(0, half).join(QLatin1Char('\n')), alreadyNoted, owner, depth + 1);
  QStringList noted = alreadyNoted;
  // The second half is told of the first half's items, so the model does not return them again and
  // itemsOf filters them out.
  if (first)
    for (const RememberItem& i : *first) noted << i.text;
  const auto second = extract(model, lines.mid(half).join(QLatin1Char('\n')), noted, owner, depth + 1);
  // One failed half does not sink the batch: the other half's items are returned alone, and
  // nullopt comes only when both fail.
  if (!first && !second) return std::nullopt;
  std::vector<RememberItem> all = first.value_or(std::vector<RememberItem>{});
  if (second) all.insert(all.end(), second->begin(), second->end());
  return all;
}
}  // namespace RememberModel
