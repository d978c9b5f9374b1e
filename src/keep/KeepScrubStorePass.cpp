/*
 * Sorts one day's recorded conversations into kept, review and dropped ones, and logs a row for
 * each. conversations() reads the day's graph file or, when that cannot be used, its
 * line-per-entry file. distill() judges each conversation, writes review or kept pages (and notes
 * for kept ones), appends all rows together and then writes the day's marker. ready() is polled
 * per day: it answers true once the marker exists or the pass ended this run without one, and
 * otherwise queues at most one distill for that day. All shared state sits behind one mutex that
 * is held only briefly.
 */
#include "core/Bundle.h"
#include "core/Dispatch.h"
#include "core/Files.h"
#include "core/Log.h"
#include "dayrecord/Confidential.h"
#include "dayrecord/PlatformJson.h"
#include "keep/HeatedNotes.h"
#include "keep/KeepScrubReview.h"
#include "keep/KeepScrubStore.h"
#include "keep/KeepScrubStoreShared.h"
#include "keep/ModelQuestions.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <mutex>

namespace KeepScrubStore {
namespace {
using KeepScrub::Judgment;
using KeepScrub::Line;
using KeepScrub::Verdict;

// The store's state. Left alive at exit on purpose: a pass may still be
// asking the model on its queue while the process ends.
struct StoreState {
  std::mutex lock;  // held only to test and set, never across a file operation or a question
  std::set<QString> running;           // days queued or under way
  std::set<QString> finishedUnmarked;  // passes that ended without their marker this run
  Context context;
  SerialQueue passes{Bundle::label(QStringLiteral("keepscrub"))};
};

StoreState& state() {
  // A function-local static, so the first call creates the state once even when threads race.
  static StoreState* s = new StoreState;
  return *s;
}

// Hands back a copy, so callers can run the context's callbacks without holding the lock.
Context context() {
  std::lock_guard<std::mutex> g(state().lock);
  return state().context;
}

// Either name callback may be unset; a missing one counts as an empty list.
KeepScrub::People people(const Context& c) {
  return KeepScrub::People::from(c.ownerNames ? c.ownerNames() : QStringList(),
                                 c.familyNames ? c.familyNames() : QStringList());
}

LanguageModel* modelOf(const Context& c) { return c.model ? c.model() : nullptr; }

// A line's text trimmed of spaces and tabs (line breaks stay), or nothing.
std::optional<QString> spokenText(const QJsonValue& text) {
  if (!text.isString()) return std::nullopt;
  QString t = KeepScrub::Ask::blanksTrimmed(text.toString());
  if (t.isEmpty()) return std::nullopt;
  return t;
}

// Keys are tried in order and the first one holding a string wins; non-string values are passed
// over.
QString speaker(const QJsonObject& o, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (const QJsonValue v = o.value(QLatin1String(k)); v.isString()) return v.toString();
  return QStringLiteral("Unknown");
}

// Nothing comes back only when the file cannot be read or has no conversations array, which is
// what makes conversations() fall back. Entries without numeric from and to or without a lines
// array are skipped.
std::optional<std::vector<Convo>> graphConversations(const QString& root, const QString& day) {
  const std::optional<QByteArray> bytes = Files::read(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".graph.json"));
  if (!bytes) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
  const QJsonValue list = doc.object().value(QStringLiteral("conversations"));
  if (!doc.isObject() || !list.isArray()) return std::nullopt;
  std::vector<Convo> out;
  for (const QJsonValue& v : list.toArray()) {
    const QJsonObject o = v.toObject();
    const QJsonValue from = o.value(QStringLiteral("from")), to = o.value(QStringLiteral("to"));
    const QJsonValue lines = o.value(QStringLiteral("lines"));
    if (!from.isDouble() || !to.isDouble() || !lines.isArray()) continue;
    Convo c{from.toDouble(), to.toDouble(), {}, {}, false};
    for (const QJsonValue& l : lines.toArray()) {
      const QJsonObject line = l.toObject();
      const std::optional<QString> text = spokenText(line.value(QStringLiteral("text")));
      // A line whose trimmed text is just "." is left out.
      if (text && *text != QLatin1String(".")) c.lines.push_back({speaker(line, {"speaker", "who"}), *text});
    }
    const QJsonValue kept = o.value(QStringLiteral("keptTitle")), title = o.value(QStringLiteral("title"));
    // A non-empty keptTitle marks the conversation as a meeting; as the title, a string keptTitle
    // is preferred over title.
    c.keptAsMeeting = kept.isString() && !kept.toString().isEmpty();
    c.title = kept.isString() ? kept.toString() : title.isString() ? title.toString() : QString();
    if (c.title.isEmpty()) c.title = QStringLiteral("Conversation");
    c.lines = dedupe(c.lines);
    out.push_back(std::move(c));
  }
  return out;
}

// Joins consecutive entries into one conversation while each arrives less than 600 after the
// previous one's t. For example, t values of 1000, 1300 and 2000 give two conversations: 1300
// joins (a gap of 300), 2000 starts anew (a gap of 700).
std::vector<Convo> lineConversations(const QString& root, const QString& day) {
  const std::optional<QByteArray> bytes = Files::read(root + QStringLiteral("/Transcripts/") + day + QStringLiteral(".jsonl"));
  std::vector<Convo> out;
  if (!bytes) return out;
  for (const QByteArray& piece : bytes->split('\n')) {
    if (piece.isEmpty()) continue;
    const QJsonObject o = QJsonDocument::fromJson(piece).object();
    const QJsonValue t = o.value(QStringLiteral("t"));
    const std::optional<QString> text = spokenText(o.value(QStringLiteral("text")));
    if (!t.isDouble() || !text) continue;
    const Line line{speaker(o, {"who"}), *text};
    if (!out.empty() && t.toDouble() - out.back().to < 600) {
      out.back().to = t.toDouble();
      out.back().lines.push_back(line);
    } else {
      // A new conversation begins with from and to both at this entry's t.
      out.push_back({t.toDouble(), t.toDouble(), QStringLiteral("Conversation"), {line}, false});
    }
  }
  for (Convo& c : out) c.lines = dedupe(c.lines);
  return out;
}

// Held for the owner: the rules and the confidential rule decide the lean.
Judgment confidentialJudgment(const std::vector<Line>& lines, const QString& owner) {
  // Any firm verdict from the rules is kept only as the lean, and the verdict is forced to unsure,
  // so the conversation goes to Review for the owner to decide.
  Judgment j = KeepScrub::finish(KeepScrub::rules(lines, false), lines, true, owner, false);
  if (j.verdict != Verdict::unsure) {
    j.lean = j.verdict;
    j.verdict = Verdict::unsure;
  }
  j.reason = QStringLiteral("confidential session; ") + j.reason;
  return j;
}

void noteUnmarked(const QString& day) {
  std::lock_guard<std::mutex> g(state().lock);
  state().finishedUnmarked.insert(day);
}
}  // namespace

namespace Shared {
// The fallback reads the context each time it runs, not when it is made, so a later setContext
// still applies.
Heated heatedOr(const Heated& heated) {
  if (heated) return heated;
  return [](const QStringList& notes) {
    const Context c = context();
    return KeepScrub::heatedNotes(notes, people(c), modelOf(c));
  };
}
}  // namespace Shared

void setContext(Context c) {
  std::lock_guard<std::mutex> g(state().lock);
  state().context = std::move(c);
}

// Removes only repeats that follow each other, ignoring case, and keeps the first of each run. For
// example, "Hi", "hi", "ok", "hi" becomes "Hi", "ok", "hi".
std::vector<Line> dedupe(const std::vector<Line>& lines) {
  std::vector<Line> out;
  for (const Line& l : lines)
    if (out.empty() || out.back().text.toLower() != l.text.toLower()) out.push_back(l);
  return out;
}

// A graph file whose conversations array is empty yields no conversations; the line file is not
// read then.
std::vector<Convo> conversations(const QString& root, const QString& day) {
  if (auto fromGraph = graphConversations(root, day)) return std::move(*fromGraph);
  return lineConversations(root, day);
}

bool distill(const QString& root, const QString& day, const Judge& judge, const Heated& heated) {
  const std::optional<std::vector<Confidential::Span>> spans = Confidential::spans(root);
  // Nothing may be judged as outside a span while the list cannot be read
  // (the reader logs that once); the day waits for a later pass.
  if (!spans) return false;
  // Both folders must exist before any page is written; if either fails, nothing is judged.
  if (!Files::ensurePrivateDir(transcriptDir(root)) || !Files::ensurePrivateDir(reviewDir(root))) return false;
  const Context c = context();
  const KeepScrub::People names = people(c);
  // Seeded with the rows already logged.
  Names fileNames(rows(root));

  std::vector<QByteArray> rowTexts;
  for (const Convo& convo : conversations(root, day)) {
    const std::optional<QString> key = docKey(day, convo.from);
    // A conversation without a key gets no row at all.
    if (!key) continue;
    QJsonObject row{{QStringLiteral("day"), day},
                    {QStringLiteral("from"), convo.from},
                    {QStringLiteral("to"), convo.to},
                    {QStringLiteral("title"), convo.title},
                    {QStringLiteral("lines"), static_cast<int>(convo.lines.size())},
                    {QStringLiteral("key"), *key}};
    // A meeting gets a row only: it is not judged and no page is written.
    if (convo.keptAsMeeting) {
      row.insert(QStringLiteral("verdict"), QStringLiteral("meeting"));
    } else if (convo.lines.size() < 6) {
      row.insert(QStringLiteral("verdict"), QStringLiteral("drop"));
      row.insert(QStringLiteral("reason"), QStringLiteral("under six lines"));
      dropDoc(root, *key, row);
    } else {
      bool confidential = false;
      // The overlap test includes the ends. A span from 100 to 200 marks a conversation from 150
      // to 300 as confidential; one from 201 to 300 is not.
      for (const Confidential::Span& s : *spans) confidential = confidential || (s.from <= convo.to && convo.from <= s.to);
      // A given judge wins and gets the confidential flag; otherwise confidential conversations
      // get the rules-only judgment, and the rest get the model's.
      const Judgment j = judge          ? judge(convo.lines, confidential)
                         : confidential ? confidentialJudgment(convo.lines, names.owner)
                                        : KeepScrub::judge(convo.lines, false, names, modelOf(c));
      row.insert(QStringLiteral("verdict"), KeepScrub::name(j.verdict));
      row.insert(QStringLiteral("lean"), KeepScrub::name(j.lean));
      row.insert(QStringLiteral("kind"), j.kind);
      row.insert(QStringLiteral("reason"), j.reason);
      row.insert(QStringLiteral("by"), j.by);
      row.insert(QStringLiteral("removed"), static_cast<int>(j.privateLines.size()));
      const QString name = fileNames.take(fileName(day, convo.from, convo.title), *key);
      const QString when = readableWhen(convo.from);
      const QByteArray page = KeepScrub::render(convo.title, when, convo.lines, j).toUtf8();
      if (j.verdict == Verdict::drop) {
        dropDoc(root, *key, row);
      } else if (j.verdict == Verdict::unsure) {
        // Returning here skips both the append and the marker, so the rows built so far are lost
        // and a later ready() queues the day again.
        if (!Files::writeAtomically(reviewDir(root) + QLatin1Char('/') + name, page)) return false;
        row.insert(QStringLiteral("file"), QStringLiteral("Review/") + name);
      } else {
        if (!Files::writeAtomically(transcriptDir(root) + QLatin1Char('/') + name, page)) return false;
        row.insert(QStringLiteral("file"), QStringLiteral("Kept/Transcript/") + name);
        // The notes path is logged only when the notes were actually written.
        if (writeNotes(root, *key, name, convo.title, when, heated) == NotesResult::written)
          row.insert(QStringLiteral("notes"), QStringLiteral("Kept/") + name);
      }
    }
    rowTexts.push_back(rowText(row));
  }
  // Rows are appended in one go, and only after every page has been written.
  if (!append(root, rowTexts)) return false;
  // Seconds since the epoch, with the milliseconds as a fraction.
  const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  if (!Files::writeAtomically(marker(root, day), PlatformJson::number(now) + '\n')) {
    // Counted as done for this run: otherwise every purge would judge the
    // whole day again and append another set of rows.
    NSLog("Quillon: keep and scrub of %@ finished, but its marker could not be written", day);
    noteUnmarked(day);
  }
  return true;
}

bool ready(const QString& root, const QString& day, bool enabled) {
  // When the feature is off, every day counts as ready.
  if (!enabled || QFileInfo(marker(root, day)).isFile()) return true;
  StoreState& s = state();
  Context c;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.finishedUnmarked.contains(day)) return true;
    c = s.context;
  }
  // The callback runs outside the lock. While the recorder is active, nothing is queued, and a
  // later call tries again.
  if (c.lightRecorderActive && c.lightRecorderActive()) return false;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // The insert fails when the day is already queued or running, so no day ever has two passes at
    // once.
    if (!s.running.insert(day).second) return false;
  }
  // root and day are captured by value. The day leaves running whatever distill returns, so a day
  // that failed without a marker is queued again at the next call.
  s.passes.async([root, day] {
    distill(root, day);
    std::lock_guard<std::mutex> g(state().lock);
    state().running.erase(day);
  });
  return false;
}

// Runs an empty task with sync on the passes queue, for callers that need the queued passes behind
// them.
void drain() { state().passes.sync([] {}); }
}  // namespace KeepScrubStore
