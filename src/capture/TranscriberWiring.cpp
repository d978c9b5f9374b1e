/*
 * Owns up to three speech engines (live, microphone, layered) and passes the text they report to
 * the recorder's callbacks, labelled by source. The main thread starts and stops the live engine
 * and the watch. The audio queue builds, swaps and clears the microphone and layered engines, then
 * hands their start or retirement to the main thread. Every reference swap and every feed happens
 * under one mutex, and every deferred step first checks a weak token, so it does nothing once the
 * wiring is destroyed.
 */
#include "capture/TranscriberWiring.h"

#include "capture/LiveTranscriber.h"
#include "core/Dispatch.h"
#include "core/Log.h"
#include "core/Scheduler.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace {
const QString kCall = QStringLiteral("call");
const QString kRoom = QStringLiteral("room");
const QString kMe = QStringLiteral("me");

// An unset reader counts as false, so a recorder that supplies none gets no room mode, no
// separated voices and no split.
bool ask(const std::function<bool()>& f) { return f && f(); }

// How often stopped engines that are still reporting are looked at.
constexpr int sweepMs = 200;
}  // namespace

TranscriberWiring::TranscriberWiring(SerialQueue& audioQueue, RecorderState state, EngineFactory factory,
                                     UserDefaults* defaults, Scheduler* scheduler)
    : audioQueue_(audioQueue),
      state_(std::move(state)),
      factory_(std::move(factory)),
      defaults_(defaults),
      scheduler_(scheduler) {}

// Order matters: cancelling the watch stops restarts, and resetting the token makes queued steps
// return early. The empty sync then waits out any audio-queue step already past its check, so no
// step touches the members after they are destroyed.
TranscriberWiring::~TranscriberWiring() {
  stopWatch();
  alive_.reset();
  audioQueue_.sync([] {});  // queued steps see the wiring gone and return
}

TranscriberWiring::Engine TranscriberWiring::makeEngine() const {
  return factory_ ? factory_() : std::make_shared<LiveTranscriber>();
}

bool TranscriberWiring::layeredOn() const {
  return defaults_ ? defaults_->boolForKey(QStringLiteral("layeredCallTranscript"), true) : true;
}

bool TranscriberWiring::roomMode() const {
  return ask(state_.micOn) && ask(state_.includeMicInTranscript) && !separateVoices();
}

bool TranscriberWiring::splitAllowed() const {
  return ask(state_.encoderRunning) && ask(state_.micOn) && ask(state_.transcribeEnabled);
}

bool TranscriberWiring::separateVoices() const { return ask(state_.separateVoices); }

QString TranscriberWiring::localeId() const {
  return state_.localeId ? state_.localeId() : QStringLiteral("en-US");
}

void TranscriberWiring::onMain(std::function<void(TranscriberWiring&)> fn) {
  Dispatch::toMain([this, alive = aliveWeak_, fn = std::move(fn)] {
    if (alive.lock()) fn(*this);
  });
}

// The engine is stopped at once but kept referenced, and at most one sweep is posted. Its last
// reference is therefore dropped on a later turn, never inside its own report.
void TranscriberWiring::retire(Engine engine) {
  if (!engine) return;
  engine->stop();
  retired_.push_back(std::move(engine));
  if (sweepQueued_) return;
  sweepQueued_ = true;
  Dispatch::toMain([this, alive = aliveWeak_] {
    if (alive.lock()) letGoOfFinished();
  });
}

// Finished engines move into a local list and are released when this call ends. Engines still
// finishing stay, and a 200 ms timer repeats the sweep until the list is empty.
void TranscriberWiring::letGoOfFinished() {
  sweepQueued_ = false;
  std::vector<Engine> finished;
  std::erase_if(retired_, [&finished](const Engine& e) {
    if (e->isFinishing()) return false;
    finished.push_back(e);
    return true;
  });
  if (retired_.empty()) return;
  sweepQueued_ = true;
  QTimer::singleShot(sweepMs, [this, alive = aliveWeak_] {
    if (alive.lock()) letGoOfFinished();
  });
}

// Runs only the calls queued to the main thread (where engines report), not
// its timers: the application's tick must not start a recording at quit.
bool TranscriberWiring::finishStopped(double seconds) {
  // The sweep's own timer never fires in this loop, so the loop re-checks every 10 ms itself. With
  // seconds = 32 it gives up after about 32000 ms.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    letGoOfFinished();
    if (retired_.empty() || waited.elapsed() > static_cast<qint64>(seconds * 1000)) break;
    QThread::msleep(10);
  }
  return retired_.empty();
}

void TranscriberWiring::startLiveTranscription() {
  Engine engine = makeEngine();
  std::weak_ptr<int> alive = aliveWeak_;
  // Both handlers hold only the weak token, so an engine that outlives the wiring reports into
  // nothing.
  engine->setOnUpdate([this, alive](const QString& f, const QString& v, double at) {
    if (alive.lock()) liveUpdate(f, v, at);
  });
  engine->setOnStatus([this, alive](const QString& line) {
    if (alive.lock() && onTranscriptStatus) onTranscriptStatus(line);
  });
  Engine previous;  // replaced, not stopped
  {
    std::lock_guard<std::mutex> g(lock_);
    previous = std::move(live_);
    live_ = engine;
  }
  // The replaced engine is not stopped. Posting a lambda that captures it moves its final release
  // to a later main-loop turn, so it is not destroyed during this call.
  if (previous) Dispatch::toMain([previous] {});
  engine->start(localeId());
  startWatch();
}

void TranscriberWiring::stopLiveTranscription() {
  Engine engine;
  {
    std::lock_guard<std::mutex> g(lock_);
    engine = std::move(live_);
  }
  // The reference is taken out under the lock first, so audio-queue feeds stop reaching the engine
  // before it is stopped.
  retire(std::move(engine));
  stopWatch();
}

void TranscriberWiring::liveUpdate(const QString& finalText, const QString& volatileText, double heardAt) {
  if (onTranscript) onTranscript(finalText, volatileText, heardAt);
  // The source follows room mode at each report, so a settings change relabels the same engine's
  // later lines.
  if (!finalText.isEmpty() && onLine) onLine(finalText, roomMode() ? kRoom : kCall);
  if (separateVoices() && onSplitHeard) onSplitHeard(kCall, finalText, volatileText, heardAt);
}

void TranscriberWiring::startMicTranscription() {
  // The locale is read on the main thread, where its reader belongs, and carried into the
  // audio-queue step.
  audioQueue_.async([this, alive = aliveWeak_, locale = localeId()] {
    if (!alive.lock()) return;
    {
      std::lock_guard<std::mutex> g(lock_);
      // A second start does nothing. Only audio-queue steps assign this reference, so it cannot
      // change between this check and the assignment below.
      if (mic_) return;
    }
    Engine mic = makeEngine();
    mic->setOnUpdate([this, alive](const QString& f, const QString& v, double at) {
      if (alive.lock()) micUpdate(f, v, at);
    });
    Engine layered;
    bool wantLayered;
    {
      std::lock_guard<std::mutex> g(lock_);
      wantLayered = !layered_;
    }
    // Engines are built outside the lock, so feeding is not held up while they are constructed.
    if (wantLayered && layeredOn()) {
      layered = makeEngine();
      layered->setOnUpdate([this, alive](const QString& f, const QString&, double at) {
        if (alive.lock()) layeredUpdate(f, at);
      });
    }
    {
      std::lock_guard<std::mutex> g(lock_);
      mic_ = mic;
      if (layered) layered_ = layered;
    }
    onMain([mic, layered, locale](TranscriberWiring&) {
      mic->start(locale);
      if (layered) layered->start(locale);
    });
  });
}

void TranscriberWiring::stopMicTranscription() {
  audioQueue_.async([this, alive = aliveWeak_] {
    if (!alive.lock()) return;
    Engine mic, layered;
    {
      std::lock_guard<std::mutex> g(lock_);
      mic = std::move(mic_);
      layered = std::move(layered_);
    }
    if (!mic && !layered) return;
    // Stopped, and let go, on the main thread where engines report.
    Dispatch::toMain([this, alive, mic, layered] {
      // With the wiring gone there is no retired list, so the engines are only stopped.
      if (!alive.lock()) {
        if (mic) mic->stop();
        if (layered) layered->stop();
        return;
      }
      retire(mic);
      retire(layered);
    });
  });
}

void TranscriberWiring::restartYouTranscriber() {
  // Nothing happens unless voices are separated and a split is allowed. Nothing happens either
  // when no microphone engine exists yet.
  if (!separateVoices() || !splitAllowed()) return;
  audioQueue_.async([this, alive = aliveWeak_, locale = localeId()] {
    if (!alive.lock()) return;
    Engine old;
    {
      std::lock_guard<std::mutex> g(lock_);
      old = mic_;
    }
    if (!old) return;
    Engine fresh = makeEngine();
    fresh->setOnUpdate(old->onUpdate());  // reports through the same handler
    {
      std::lock_guard<std::mutex> g(lock_);
      mic_ = fresh;
    }
    Dispatch::toMain([this, alive, old, fresh, locale] {
      if (alive.lock()) retire(old);
      else old->stop();
      fresh->start(locale);
    });
  });
}

void TranscriberWiring::micUpdate(const QString& finalText, const QString& volatileText, double heardAt) {
  // Every update, volatile-only ones included, goes to the split view. Only non-empty finals
  // become lines and microphone finals.
  if (onSplitHeard) onSplitHeard(kMe, finalText, volatileText, heardAt);
  if (finalText.isEmpty()) return;
  if (onLine) onLine(finalText, kMe);
  if (onMicFinal) onMicFinal(finalText, heardAt);
}

void TranscriberWiring::layeredUpdate(const QString& finalText, double heardAt) {
  if (!finalText.isEmpty() && onLayeredFinal) onLayeredFinal(finalText, heardAt);
}

void TranscriberWiring::applySeparateVoices() {
  if (!separateVoices()) stopMicTranscription();
  else if (splitAllowed()) startMicTranscription();
}

void TranscriberWiring::restartStoppedTranscribers() {
  // References are copied under the lock and started outside it, so a slow start never blocks
  // feeding.
  if (!ask(state_.transcribeEnabled) || !ask(state_.encoderRunning)) return;
  Engine live, mic, layered;
  {
    std::lock_guard<std::mutex> g(lock_);
    live = live_;
    mic = mic_;
    layered = layered_;
  }
  QStringList restarted;
  const std::pair<const char*, Engine*> all[] = {{"live", &live}, {"You", &mic}, {"layered", &layered}};
  for (const auto& [name, engine] : all) {
    if (!*engine || (*engine)->isRunning()) continue;
    (*engine)->start(localeId());
    restarted << QString::fromLatin1(name);
  }
  // Example: a minute that restarts the live engine logs once, and the next minute restarting it
  // again stays quiet. A minute where everything runs clears the flag, so the next failure logs
  // again.
  if (restarted.isEmpty()) {
    watchNoted_ = false;
  } else if (!watchNoted_) {  // once per failing stretch, not every minute
    watchNoted_ = true;
    NSLog("Quillon: capture health: the %@ transcriber is not running; starting it again",
          restarted.join(QStringLiteral(", ")));
  }
}

void TranscriberWiring::startWatch() {
  if (!scheduler_ || watchTask_) return;
  watchTask_ = scheduler_->every(watchSeconds, [this, alive = aliveWeak_] {
    if (alive.lock()) restartStoppedTranscribers();
  });
}

void TranscriberWiring::stopWatch() {
  if (scheduler_ && watchTask_) scheduler_->cancel(watchTask_);
  watchTask_ = 0;
  watchNoted_ = false;
}

void TranscriberWiring::systemBuffer(const PcmView& buffer) {
  // In room mode or with system audio muted, the live engine gets nothing from here. The lock
  // keeps the reference from being swapped or released mid-feed.
  if (roomMode() || ask(state_.muteSystem)) return;
  std::lock_guard<std::mutex> g(lock_);
  if (live_) live_->feed(buffer);
}

void TranscriberWiring::micBlend(const float* mono, std::size_t count, double sampleRate) {
  if (count == 0 || !separateVoices()) return;
  std::lock_guard<std::mutex> g(lock_);
  if (mic_) mic_->feedMono(mono, count, sampleRate);
}

void TranscriberWiring::liveMono(const float* mono, std::size_t count, double sampleRate) {
  std::lock_guard<std::mutex> g(lock_);
  if (live_) live_->feedMono(mono, count, sampleRate);
}

void TranscriberWiring::layeredMono(const float* mono, std::size_t count, double sampleRate) {
  std::lock_guard<std::mutex> g(lock_);
  if (layered_) layered_->feedMono(mono, count, sampleRate);
}

// True when any reference is set, whether or not that engine is actually running.
bool TranscriberWiring::listening() const {
  std::lock_guard<std::mutex> g(lock_);
  return live_ || mic_ || layered_;
}

TranscriberWiring::Engine TranscriberWiring::liveTranscriber() const {
  std::lock_guard<std::mutex> g(lock_);
  return live_;
}
TranscriberWiring::Engine TranscriberWiring::micTranscriber() const {
  std::lock_guard<std::mutex> g(lock_);
  return mic_;
}
TranscriberWiring::Engine TranscriberWiring::layeredTranscriber() const {
  std::lock_guard<std::mutex> g(lock_);
  return layered_;
}
