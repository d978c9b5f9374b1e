/*
 * Builds conversation documents on one serial queue. build() checks the key, skips keys already in
 * flight and confidential starts, then planAndBuild asks the engine for a plan. It checks that the
 * planned path is the key's own document inside the record and that the talk's span is not
 * confidential, then hands the plan to a Build. The Build writes notes, preferring the local
 * script to the on-device model, then polishes passages up to the limit, saving after each step
 * and posting progress to the main thread.
 */
#include "docs/DocumentBuild.h"

#include "core/Dispatch.h"
#include "core/Files.h"
#include "core/Log.h"
#include "dayrecord/Confidential.h"
#include "docs/DocContext.h"
#include "docs/DocFile.h"
#include "docs/DocScripts.h"
#include "docs/MeetingNote.h"
#include "docs/ModelNotes.h"
#include "docs/Polish.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace ConversationDocs {
namespace {
QSet<QString>& flight() {
  static QSet<QString> keys;
  return keys;
}

std::mutex hookLock;
CalendarText& calendarHook() {
  static CalendarText hook;
  return hook;
}

SerialQueue& queue() {
  // Never destroyed: a quit must not wait for a build on the model.
  static SerialQueue* q = new SerialQueue(QStringLiteral("io.quillon.Quillon.docs"));
  return *q;
}

void confidential(const QString& key) { NSLog("Quillon: notes: %@ is confidential; nothing written", key); }

// The path as it will be written: cleaned, its folder resolved where it exists.
QString resolved(const QString& path) {
  const QFileInfo file(QDir::cleanPath(QDir(path).absolutePath()));
  const QString canonical = QFileInfo(file.path()).canonicalFilePath();
  return (canonical.isEmpty() ? file.path() : canonical) + QLatin1Char('/') + file.fileName();
}

QString reference(const Plan& plan) {
  QString text;
  CalendarText hook;
  {
    std::lock_guard<std::mutex> g(hookLock);
    // The hook is copied under the lock and called outside it, so a slow calendar lookup does not
    // block setCalendarText.
    hook = calendarHook();
  }
  // A plan with no start time gets no calendar text, so the reference may be only the slides and
  // chat, or empty.
  if (plan.from > 0 && hook)
    if (const auto event = hook(plan.from, plan.to)) text = QStringLiteral("CALENDAR EVENT:\n") + *event + QLatin1Char('\n');
  if (!plan.reference.isEmpty()) text += QStringLiteral("SLIDES AND CHAT:\n") + plan.reference;
  return text;
}

// One build's document step, on the documents' queue.
class Build {
 public:
  Build(QString key, QString root, Plan plan, std::function<void()> progress)
      : key_(std::move(key)), root_(std::move(root)), plan_(std::move(plan)), progress_(std::move(progress)),
        c_(context()), doc_(read(*plan_.docsPath)) {}

  bool run(int polishLimit) {
    if (plan_.notesNeeded) writeNotes();
    polishPassages(polishLimit);
    return saved_;
  }

 private:
  void save() {
    // A document that cannot be encoded counts as no save, so there is no meeting note update and
    // no progress call.
    if (!ConversationDocs::save(*plan_.docsPath, key_, doc_, c_.now())) return;
    saved_ = true;
    if (plan_.kept) updateMeetingNote(key_, root_, c_.engine);
    if (progress_) Dispatch::toMain(progress_);
  }

  void writeNotes() {
    // The attempt time is stamped before the local script runs, so it is stored even when the
    // upgrade fails.
    if (plan_.upgrade) doc_.insert(QStringLiteral("upgrade_tried"), c_.now());
    if (const auto local = localNotes(c_.engine, plan_.numbered, plan_.firstLine, plan_.lastLine, reference(plan_))) {
      if (plan_.upgrade) {
        const QJsonValue old = doc_.value(QStringLiteral("model"));
        NSLog("Quillon: notes for %@ upgraded from %@ to %@", key_, old.isString() ? old.toString() : QStringLiteral("?"),
              local->model);
      }
      putNotes(doc_, local->notes, local->model, plan_);
      return save();
    }
    // An upgrade never falls back to the on-device model: only the stamp is saved, and the old
    // notes stay.
    if (plan_.upgrade) return save();
    const auto notes = ConversationDocs::notes(*c_.model, plan_.numbered, plan_.firstLine, plan_.lastLine,
                                               plan_.numbered.join(QLatin1Char('\n')), speakersOf(plan_.numbered));
    if (!notes) return;
    putNotes(doc_, *notes, QString::fromLatin1(onDeviceModel), plan_);
    save();
  }

  void polishPassages(int limit) {
    PolishState state = PolishState::of(doc_);
    // A negative limit polishes nothing, and a limit past the list's length stops at its end.
    const size_t count = std::min(static_cast<size_t>(std::max(0, limit)), plan_.polishTodo.size());
    for (size_t i = 0; i < count; ++i) {
      // An empty slot is skipped but still uses one of the limit's places and counts toward the
      // periodic save.
      if (const auto& item = plan_.polishTodo[i]) {
        const auto clean = polish(*c_.model, item->text);
        if (clean && polishAccepted(item->text, *clean)) state.polish.insert(item->hash, *clean);
        else state.refused << item->hash;
      }
      if (i % saveEvery == saveEvery - 1) {
        state.putInto(doc_);
        save();
      }
    }
    state.putInto(doc_);
    // With a non-empty list this saves even when the limit was 0, writing the polish fields back
    // in their normal form.
    if (!plan_.polishTodo.empty()) save();
  }

  QString key_, root_;
  Plan plan_;
  std::function<void()> progress_;
  Context c_;
  QJsonObject doc_;
  bool saved_ = false;
};

// Plans and builds one key on the documents' queue; false when nothing was saved.
bool planAndBuild(const QString& key, const QString& root, int polishLimit, const std::function<void()>& progress) {
  const Context c = context();
  const Plan plan = Plan::of(
      python(c.engine, {QStringLiteral("--rec-dir"), root, QStringLiteral("--conv-key"), key, QStringLiteral("--plan")}));
  if (!plan.usable()) return false;
  // The engine names the file; only the key's own document is ever written,
  // and never through a link that leads out of the record.
  if (resolved(*plan.docsPath) != resolved(docPath(root, key))) return false;
  const QString folder = QFileInfo(*plan.docsPath).absolutePath();
  // A folder that does not exist yet cannot lead elsewhere; one that does exist must lie within
  // the root.
  if (QFileInfo::exists(folder) && !Files::within(root, *plan.docsPath)) return false;
  // The start alone says nothing of a confidential stretch later in the talk.
  if (plan.from > 0 && plan.to > 0 && Confidential::covers(plan.from, plan.to, root)) {
    confidential(key);
    return false;
  }
  return Build(key, root, plan, progress).run(polishLimit);
}
}  // namespace

const QSet<QString>& inFlight() { return flight(); }

void setCalendarText(CalendarText hook) {
  std::lock_guard<std::mutex> g(hookLock);
  calendarHook() = std::move(hook);
}

QSet<QString> speakersOf(const QStringList& numbered) {
  QSet<QString> out;
  for (const QString& line : numbered) {
    const qsizetype open = line.indexOf(QStringLiteral("] "));
    if (open < 0) continue;
    const qsizetype colon = line.indexOf(QLatin1Char(':'), open + 2);
    // "[12] Ann: hello" yields "Ann"; a line without "] " or a later colon adds no one.
    if (colon >= 0) out.insert(line.mid(open + 2, colon - open - 2));
  }
  return out;
}

void build(const QString& key, const QString& root, int polishLimit, std::function<void()> progress,
           std::function<void(bool)> done) {
  // A second request for a key that is already queued returns without calling done.
  if (flight().contains(key)) return;
  // Keys come from console commands and name a file: only a key of ours goes on.
  if (!isKey(key)) {
    if (done) done(false);
    return;
  }
  // Only the first minute after the key's start is checked here; the plan's full span is checked
  // once it is known.
  if (const auto start = startOf(key); start && Confidential::covers(*start, *start + 60, root)) {
    confidential(key);
    if (done) done(false);
    return;
  }
  flight().insert(key);
  queue().async([key, root, polishLimit, progress = std::move(progress), done = std::move(done)] {
    const bool changed = planAndBuild(key, root, polishLimit, progress);
    Dispatch::toMain([key, changed, done] {
      flight().remove(key);
      if (done) done(changed);
    });
  });
}
}  // namespace ConversationDocs
