/*
 * Runs the retrying queue of spans to keep. add, upsert and protectedSpans read and write
 * Meetings/pending.json and Meetings/failed.json on the files serial queue; tick picks the
 * earliest due item on the main thread and hands it to a background task, and Shared::process
 * keeps it on the keep worker. The outcome then settles the item on the files queue: kept or skip
 * removes it, later puts it back without counting, and failed counts an attempt and records the
 * reason. Shared holds the clock, both queues, the hooks and the failure reasons, so a running
 * task can outlive the KeepQueue; life_ tells that task whether the object is gone.
 */
#include "keep/KeepQueue.h"

#include "core/Bundle.h"
#include "core/Dispatch.h"
#include "core/Files.h"
#include "core/Log.h"
#include "keep/KeepQueueShared.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {
bool sameId(const KeepItem& a, const KeepItem& b) { return a.id == b.id; }
}  // namespace

KeepQueue::Shared::Shared(const Clock& c)
    : clock(c), files(Bundle::label(QStringLiteral("keepqueue"))), keeper(Bundle::label(QStringLiteral("keepqueue.keep"))) {}

std::optional<std::vector<KeepItem>> KeepQueue::Shared::load(const QString& path) {
  // No file, and no dangling link in its place, means an empty queue; a file that exists but
  // cannot be read or parsed gives nullopt, and every caller then stops without writing.
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return std::vector<KeepItem>{};
  std::optional<std::vector<KeepItem>> items;
  if (const auto bytes = Files::read(path)) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    // One malformed entry makes the whole file unreadable, so a later save cannot drop entries
    // that failed to decode.
    if (error.error == QJsonParseError::NoError && doc.isArray()) {
      items.emplace();
      for (const QJsonValue& v : doc.array()) {
        const auto item = v.isObject() ? KeepItem::fromJson(v.toObject()) : std::nullopt;
        if (!item) {
          items.reset();
          break;
        }
        items->push_back(*item);
      }
    }
  }
  if (!items) NSLog(QStringLiteral("Quillon: keep queue ") + path + QStringLiteral(" is unreadable; cleanup is paused until it reads"));
  return items;
}

// The items are encoded one by one and joined into a JSON array by hand, so each keeps encode's
// key order.
bool KeepQueue::Shared::save(const std::vector<KeepItem>& items, const QString& path) {
  Files::ensurePrivateDir(QFileInfo(path).absolutePath());
  QByteArray bytes("[");
  for (const KeepItem& item : items) {
    if (bytes.size() > 1) bytes.append(',');
    bytes.append(item.encode());
  }
  bytes.append(']');
  return Files::writeAtomically(path, bytes);
}

// Removes by id only; an unreadable pending file leaves everything as it was.
void KeepQueue::Shared::finish(const KeepItem& item, const QString& root) {
  auto items = load(pendingPath(root));
  if (!items) return;
  std::erase_if(*items, [&](const KeepItem& i) { return sameId(i, item); });
  save(*items, pendingPath(root));
}

// count is false for later, which waits for the audio or the kept list and is not a failure; only
// a counted retry takes the reason stored under the item's from.
void KeepQueue::Shared::retry(const KeepItem& done, const QString& root, double delay, bool count) {
  auto items = load(pendingPath(root));
  if (!items) return;
  const auto it = std::find_if(items->begin(), items->end(), [&](const KeepItem& i) { return sameId(i, done); });
  if (it == items->end()) return;  // removed meanwhile
  KeepItem& item = *it;
  if (count) {
    ++item.attempts;
    if (const auto why = lastFailure.find(item.from); why != lastFailure.end()) {
      item.lastError = why->second;
      lastFailure.erase(why);
    }
  }
  const double now = clock.now();
  // Example: when a failure brings attempts to 6, it is no longer below maxAttempts, so
  // moveToFailed runs; if that move fails, the item stays pending and is due again after the
  // delay.
  if (item.attempts < maxAttempts || !moveToFailed(item, root)) {
    item.notBefore = now + delay;
  } else {
    const QString why = item.lastError.value_or(QStringLiteral("no reason recorded"));
    NSLog(QStringLiteral("Quillon: keep ") + item.id + QStringLiteral(" failed %1 times (").arg(maxAttempts) + why +
          QStringLiteral("); kept in Meetings/failed.json with its audio protected"));
    // The item leaves pending only after failed.json has been saved with it, so its span stays in
    // one file or the other.
    items->erase(it);
  }
  save(*items, pendingPath(root));
}

// A failed list that cannot be read or written keeps the item pending, due
// again after the retry delay rather than at every beat.
bool KeepQueue::Shared::moveToFailed(const KeepItem& item, const QString& root) {
  const QString path = failedPath(root);
  auto failed = load(path);
  if (failed) {
    std::erase_if(*failed, [&](const KeepItem& i) { return sameId(i, item); });
    failed->push_back(item);
    if (save(*failed, path)) {
      // heldBack remembers ids already logged, so the stuck message appears once per id until the
      // move succeeds.
      heldBack.remove(item.id);
      return true;
    }
  }
  if (!heldBack.contains(item.id)) {
    heldBack.insert(item.id);
    NSLog(QStringLiteral("Quillon: keep ") + item.id +
          QStringLiteral(" failed %1 times; it stays pending until Meetings/failed.json can be written").arg(maxAttempts));
  }
  return false;
}

KeepQueue::KeepQueue(const Clock& clock) : clock_(clock), shared_(std::make_shared<Shared>(clock)) {}

KeepQueue::~KeepQueue() = default;

void KeepQueue::setReconcile(std::function<void(double, double, const QString&)> reconcile) {
  std::lock_guard<std::mutex> guard(shared_->hooksLock);
  shared_->reconcile = std::move(reconcile);
}

void KeepQueue::setGistWho(std::function<std::optional<Gist>(const DayConversation&)> gistWho) {
  std::lock_guard<std::mutex> guard(shared_->hooksLock);
  shared_->gistWho = std::move(gistWho);
}

QString KeepQueue::pendingPath(const QString& root) { return root + QStringLiteral("/Meetings/pending.json"); }
QString KeepQueue::failedPath(const QString& root) { return root + QStringLiteral("/Meetings/failed.json"); }

bool KeepQueue::add(const KeepItem& item, const QString& root) { return put(item, root, false); }

bool KeepQueue::upsert(const KeepItem& item, const QString& root) { return put(item, root, true); }

// Appends the item; a queued item of the same id is kept as it is, or with
// `replace` taken out first.
bool KeepQueue::put(const KeepItem& item, const QString& root, bool replace) {
  // from must lie below to; an equal or reversed span is refused.
  if (root.isEmpty() || !(item.from < item.to)) return false;
  bool ok = false;
  Shared& s = *shared_;
  s.files.sync([&] {
    auto items = s.load(pendingPath(root));
    if (!items) return;
    const auto same = [&](const KeepItem& i) { return sameId(i, item); };
    if (replace) {
      std::erase_if(*items, same);
    } else if (std::any_of(items->begin(), items->end(), same)) {
      ok = true;
      return;
    }
    items->push_back(item);
    ok = s.save(*items, pendingPath(root));
  });
  return ok;
}

std::optional<std::vector<KeepQueue::Span>> KeepQueue::protectedSpans(const QString& root) {
  // An unreadable kept list counts as nothing kept, so every recent failed item stays protected.
  const std::vector<Span> kept = DayMemory::keptMeetingSpans(root).value_or(std::vector<Span>{});
  const double now = clock_.now();
  std::optional<std::vector<Span>> out;
  Shared& s = *shared_;
  s.files.sync([&] {
    const auto pending = s.load(pendingPath(root));
    const auto failed = s.load(failedPath(root));
    if (!pending || !failed) return;
    out.emplace();
    for (const KeepItem& i : *pending) out->push_back({i.from, i.to});
    // A failed item is protected for 30 days after its end, and only while pieces still leaves
    // some part of it unkept.
    for (const KeepItem& i : *failed)
      if (i.to > now - failedProtectedFor && !pieces(i.from, i.to, kept).empty()) out->push_back({i.from, i.to});
  });
  return out;
}

void KeepQueue::tick() {
  // busy_ keeps one item in flight; it is cleared on the main thread only after that item has been
  // settled.
  if (root.isEmpty() || busy_) return;
  const double now = clock_.now();
  // The root is copied so that a later change on the main thread cannot move where this item is
  // read and written.
  const QString at = root;
  std::optional<KeepItem> due;
  Shared& s = *shared_;
  s.files.sync([&] {
    for (const KeepItem& i : s.load(pendingPath(at)).value_or(std::vector<KeepItem>{}))
      if (i.notBefore <= now && (!due || i.from < due->from)) due = i;
  });
  if (!due) return;
  KeepItem item = *due;
  // A keep dropped while its switch is off is gone for good.
  if ((item.kind == QStringLiteral("call") && !callsEnabled()) ||
      (item.kind == QStringLiteral("calendar") && !calendarEnabled())) {
    s.files.sync([&] { s.finish(item, at); });
    return;
  }
  // The calendar may know the meeting by now; used for this keep only.
  if (!item.event || !item.eventFrom)
    if (const auto e = meetingEvent(item.from, item.to); e && (!item.event || *item.event == e->title)) {
      item.event = e->title;
      item.eventFrom = e->from;
      item.eventTo = e->to;
    }
  busy_ = true;
  // The task holds Shared itself but life_ only weakly; once the KeepQueue is gone, the
  // main-thread step returns before it touches busy_ or the callbacks.
  Dispatch::background([shared = shared_, life = std::weak_ptr<int>(life_), this, item, at] {
    const Result r = shared->process(item, at);
    shared->files.sync([&] {
      switch (r.outcome) {
        case Outcome::later: shared->retry(item, at, laterDelay, false); break;
        case Outcome::failed: shared->retry(item, at, failedDelay, true); break;
        case Outcome::kept:
        case Outcome::skip: shared->finish(item, at); break;
      }
    });
    Dispatch::toMain([life, this, item, r] {
      if (life.expired()) return;
      busy_ = false;
      if (r.outcome != Outcome::kept) return;
      if (onKept) onKept(r.title);
      // onKeptCall gets the length and end of the whole item, not of the pieces that were kept.
      if ((item.kind == QStringLiteral("call") || item.kind == QStringLiteral("calendar")) && onKeptCall)
        onKeptCall(r.title, item.to - item.from, item.to);
    });
  });
}

KeepQueue::Result KeepQueue::process(const KeepItem& item, const QString& root) { return shared_->process(item, root); }

KeepQueue::Result KeepQueue::Shared::process(const KeepItem& item, const QString& root) {
  if (item.kind == QStringLiteral("call")) {
    // The encoder still writes the segment that holds the call's end.
    if (!DayMemory::audioWritten(root, item.to, clock.now())) return {Outcome::later, {}};
    // A call is kept once the safety net has added what the live transcript missed.
    std::function<void(double, double, const QString&)> net;
    {
      std::lock_guard<std::mutex> guard(hooksLock);
      net = reconcile;
    }
    if (net) net(item.from, item.to, root);
  }
  Request request;
  request.from = item.from;
  request.to = item.to;
  request.root = root;
  request.apps = item.apps;
  request.event = item.event;
  if (item.eventFrom && item.eventTo) request.eventSpan = Span{*item.eventFrom, *item.eventTo};
  request.kind = item.kind;
  Result r;
  // This thread waits while the keep runs on the keep worker, so queued keeps and direct keeps
  // never run at once.
  keeper.sync([&] { r = keepLocked(request); });
  return r;
}

void KeepQueue::keepPieces(Request request, std::function<void(Result)> done) {
  // Queued straight on the keep worker, so keeps run in the order asked. The
  // worker finishes its queue before the shared state goes.
  Shared* shared = shared_.get();
  shared->keeper.async([shared, life = std::weak_ptr<int>(life_), request = std::move(request), done = std::move(done)] {
    const Result r = shared->keepLocked(request);
    Dispatch::toMain([life, done, r] {
      if (!life.expired() && done) done(r);
    });
  });
}
