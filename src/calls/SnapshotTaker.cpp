/*
 * Runs the snapshot cycle on the main thread as a chain of steps. cycle lists windows on the pool,
 * listed picks a target and captures it, captured asks the judge whether the thumbnail has
 * settled, read has the judge classify the recognised words, and written files or replaces the
 * snapshot. Each pool step comes back through offMain, and every path that ends a cycle calls
 * endCycle, so busy_ stays set from cycle to endCycle. The judge's kept frames stand at the same
 * indexes as snapshots_.
 */
#include "calls/SnapshotTaker.h"

#include "calls/RosterCapture.h"
#include "core/Dispatch.h"
#include "core/Files.h"
#include "core/Log.h"
#include "platform/windows/TopLevelWindows.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>

QString SnapshotTaker::State::line() const {
  switch (kind) {
    case Kind::watching: return QStringLiteral("Taking snapshots of ") + detail;
    case Kind::failed: return QStringLiteral("Snapshots paused: ") + detail;
    case Kind::off: return QStringLiteral("Snapshots off");
    case Kind::needsPermission: return QStringLiteral("Turn on screen capture for Quillon to take snapshots");
    case Kind::waitingForWindow: return QStringLiteral("Waiting for a meeting window");
  }
  return {};
}

struct SnapshotTaker::Listing {
  bool available = false;
  std::vector<TopWindow> windows;
  std::vector<MeetingWindowCandidate> candidates;
};

// self_ is a shared slot holding this pointer; tasks and timers capture weak copies of it, so they
// can tell when the taker is gone.
SnapshotTaker::SnapshotTaker(QString folder, Services services)
    : folder_(std::move(folder)), services_(std::move(services)), self_(std::make_shared<SnapshotTaker*>(this)) {}

SnapshotTaker::~SnapshotTaker() {
  *self_ = nullptr;
  if (timer_) services_.scheduler->cancel(*timer_);
}

double SnapshotTaker::pace() const {
  // While watching the pace is interval; otherwise it is the larger of the two, so with 2 and 10
  // an idle taker cycles every 10.
  return state_.kind == State::Kind::watching ? interval : std::max(interval, idleInterval);
}

void SnapshotTaker::setState(State state) {
  state_ = std::move(state);
  if (onChange) onChange();
}

void SnapshotTaker::setSnapshots(std::vector<Snapshot> snapshots) {
  snapshots_ = std::move(snapshots);
  if (onChange) onChange();
}

void SnapshotTaker::start() {
  if (started_) return;
  started_ = true;
  // A new run number makes any answer still in flight from an earlier run be dropped.
  ++run_;
  Files::ensurePrivateDir(folder_);
  setState(services_.hasPermission() ? State::waitingForWindow() : State::needsPermission());
  std::weak_ptr<SnapshotTaker*> weak = self_;
  timer_ = services_.scheduler->after(0, [weak] {
    if (auto self = weak.lock(); self && *self) (*self)->cycle();
  });
}

void SnapshotTaker::stop() {
  if (timer_) services_.scheduler->cancel(*timer_);
  timer_.reset();
  started_ = false;
  busy_ = false;
  // busy_ is cleared here because the answer of the step in flight will be dropped and never reach
  // endCycle.
  ++run_;
  // The status keeps asking for the permission after a stop.
  if (state_.kind != State::Kind::needsPermission) setState(State::off());
}

void SnapshotTaker::remove(const Snapshot& snapshot) {
  const auto it = std::find(snapshots_.begin(), snapshots_.end(), snapshot);
  if (it == snapshots_.end()) return;
  // The same index is forgotten in the judge below, which relies on its kept frames standing in
  // step with snapshots_. A snapshot not in the list leaves both untouched.
  const auto index = it - snapshots_.begin();
  QFile::remove(it->url);
  std::vector<Snapshot> rest = snapshots_;
  rest.erase(rest.begin() + index);
  setSnapshots(std::move(rest));
  judge_.forget(index);
}

template <typename Result>
void SnapshotTaker::offMain(std::function<Result()> work, std::function<void(SnapshotTaker&, const Result&)> answer) {
  std::weak_ptr<SnapshotTaker*> weak = self_;
  const quint64 run = run_;
  Dispatch::background([weak, run, work = std::move(work), answer = std::move(answer)] {
    Result result = work();
    Dispatch::toMain([weak, run, answer, result = std::move(result)] {
      auto self = weak.lock();
      // The answer is dropped if the slot is null because the taker was destroyed, or if run_
      // changed because it was stopped or restarted since the work was queued.
      if (!self || !*self || (*self)->run_ != run) return;
      answer(**self, result);
    });
  });
}

void SnapshotTaker::endCycle() {
  busy_ = false;
  // A stopped taker schedules nothing, which ends the chain of cycles.
  if (!started_) return;
  std::weak_ptr<SnapshotTaker*> weak = self_;
  timer_ = services_.scheduler->after(pace(), [weak] {
    if (auto self = weak.lock(); self && *self) (*self)->cycle();
  });
}

// Screen capture has no settling time after login here, so every cycle may capture.
void SnapshotTaker::cycle() {
  timer_.reset();
  if (busy_) return;
  busy_ = true;
  if (!services_.hasPermission()) {
    if (state_.kind != State::Kind::needsPermission) setState(State::needsPermission());
    // Without permission no listing is attempted, and the next try comes at the idle pace.
    endCycle();
    return;
  }
  const TopLevelWindows* windows = services_.windows;
  offMain<Listing>(
      [windows] {
        Listing l;
        l.available = windows->available();
        if (!l.available) return l;
        l.windows = windows->windows();
        l.candidates = MeetingWindowFinder::candidates(l.windows);
        return l;
      },
      [](SnapshotTaker& t, const Listing& l) { t.listed(l); });
}

void SnapshotTaker::listed(const Listing& listing) {
  if (!listing.available) {
    setState(services_.hasPermission() ? State::failed(QStringLiteral("the window list is not available on this desktop"))
                                       : State::needsPermission());
    endCycle();
    return;
  }
  candidates_ = listing.candidates;
  std::optional<MeetingWindowCandidate> target;
  // A pinned window is used only if it is among the candidates; otherwise the finder picks, given
  // the watched window's id if there is one.
  if (pinnedWindow) {
    auto it = std::find_if(candidates_.begin(), candidates_.end(), [&](const auto& c) { return c.id == *pinnedWindow; });
    if (it != candidates_.end()) target = *it;
  } else {
    target = MeetingWindowFinder::pick(candidates_, watchedWindow_ ? std::optional(watchedWindow_->id) : std::nullopt);
  }
  const auto window = std::find_if(listing.windows.begin(), listing.windows.end(),
                                   [&](const TopWindow& w) { return target && w.id == target->id; });
  // An empty target matches no window, so a missing pin and a failed pick both end in waiting for
  // a window.
  if (window == listing.windows.end()) {
    watchedWindow_.reset();
    setState(State::waitingForWindow());
    endCycle();
    return;
  }
  // A window that stays watched keeps the record it had when first chosen.
  if (!watchedWindow_ || watchedWindow_->id != target->id) watchedWindow_ = target;
  if (!(state_ == State::watching(target->app))) setState(State::watching(target->app));
  const TopLevelWindows* windows = services_.windows;
  const uint32_t id = window->id;
  const QSize size = RosterCapture::captureSize(window->frame.width(), window->frame.height());
  offMain<std::pair<QImage, QByteArray>>(
      [windows, id, size] {
        QImage picture = windows->capture(id, size);
        QByteArray thumb = thumbnail(picture);
        return std::make_pair(std::move(picture), std::move(thumb));
      },
      [](SnapshotTaker& t, const std::pair<QImage, QByteArray>& p) { t.captured(p.first, p.second); });
}

void SnapshotTaker::captured(const QImage& picture, const QByteArray& thumb) {
  // observe only sees thumbnails of non-null captures, and any verdict other than readText ends
  // the cycle before text is read.
  if (picture.isNull() || judge_.observe(thumb) != SnapshotJudge::Verdict::readText) {
    endCycle();
    return;
  }
  const TextRecognizer* text = services_.text;
  offMain<QString>([picture, text] { return readText(picture, *text); },
                   [picture, thumb](SnapshotTaker& t, const QString& text) { t.read(picture, thumb, text); });
}

void SnapshotTaker::read(const QImage& picture, const QByteArray& thumb, const QString& text) {
  const SnapshotJudge::Decision decision = judge_.judge({thumb, SnapshotFrame::wordsFrom(text)});
  if (decision.kind == SnapshotJudge::Decision::Kind::skip) {
    NSLog("Quillon snapshot skipped: %@", decision.reason);
    endCycle();
    return;
  }
  const double now = services_.scheduler->clock().now();
  // A build takes the number of the slide it replaces.
  const qsizetype number = decision.kind == SnapshotJudge::Decision::Kind::keep
                               ? static_cast<qsizetype>(snapshots_.size()) + 1
                               : std::max<qsizetype>(static_cast<qsizetype>(snapshots_.size()), 1);
  const QString stamp = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000)).toString(QStringLiteral("HHmmss"));
  Snapshot snapshot;
  // The name is the two-digit number and the time as hours, minutes and seconds. With 3 snapshots
  // filed, a keep gives 04-143015.png and a build gives 03-143015.png; a build on an empty list
  // still gets 01.
  snapshot.url = folder_ + QStringLiteral("/%1-%2.png").arg(number, 2, 10, QLatin1Char('0')).arg(stamp);
  snapshot.takenAt = now;
  snapshot.text = text;
  const QString path = snapshot.url;
  offMain<bool>([picture, path] { return writePNG(picture, path); },
                [decision, snapshot](SnapshotTaker& t, const bool& ok) { t.written(ok, decision, snapshot); });
}

void SnapshotTaker::written(bool ok, SnapshotJudge::Decision decision, Snapshot snapshot) {
  if (!ok) {
    // The judge took the frame as a new slide; without its file it must not
    // refuse the slide as a duplicate later, nor stand one ahead of the list.
    if (decision.kind == SnapshotJudge::Decision::Kind::keep)
      judge_.forget(static_cast<qsizetype>(judge_.kept().size()) - 1);
    endCycle();
    return;
  }
  std::vector<Snapshot> next = snapshots_;
  // A build overwrites the last entry and deletes its old file unless the names match, as when the
  // number and the second are the same; on an empty list it is appended.
  if (decision.kind == SnapshotJudge::Decision::Kind::replaceLast && !next.empty()) {
    if (next.back().url != snapshot.url) QFile::remove(next.back().url);
    next.back() = snapshot;
  } else {
    next.push_back(snapshot);
  }
  setSnapshots(std::move(next));
  // The strong copy keeps the slot readable even if onKept destroys the taker; the destructor then
  // nulls the slot and no next cycle is scheduled.
  const std::shared_ptr<SnapshotTaker*> alive = self_;
  if (onKept) onKept(snapshot);
  if (*alive) endCycle();
}
