#include "app/AppDelegate.h"
#include "calls/CallEndRules.h"
#include "capture/LayerCover.h"
#include "core/Log.h"

#include <algorithm>

// The live text: final and volatile phrases from the transcribers, the
// speaker they are written under, and the coalesced console pushes.

namespace {
const QString kYou = QStringLiteral("You");
}

void AppDelegate::appendLive(const QString& text) {
  if (!caches.transcript.isEmpty()) caches.transcript += QLatin1Char(' ');
  caches.transcript += text;
  // The console document stays small: past 20 000 characters keep the last 18 000.
  if (caches.transcript.size() > 20000) caches.transcript = caches.transcript.right(18000);
}

void AppDelegate::installCaptureCallbacks() {
  std::weak_ptr<bool> alive = alive_;
  RecorderCallbacks r;
  r.onTranscript = [this, alive](const QString& final, const QString& volatileText, double heardAt) {
    if (alive.lock()) appendTranscript(final, volatileText, heardAt);
  };
  r.onMicFinal = [this, alive](const QString& text, double heardAt) {
    Dispatch::toMain([this, alive, text, heardAt] {
      if (!alive.lock()) return;
      const bool callActive = bleedCheckOn() && s_.capture->youCallActive(text, uptime() - (now() - heardAt));
      s_.capture->youHeard(text, heardAt, callActive);
    });
  };
  r.onSplitHeard = [this, alive](const QString& side, const QString& final, const QString& volatileText,
                                 double heardAt) {
    if (alive.lock()) s_.capture->splitHeard(side, final, volatileText, heardAt);
  };
  r.onLayeredFinal = [this, alive](const QString& text, double heardAt) {
    if (alive.lock()) s_.capture->layeredFinal(text, heardAt);
  };
  r.onTranscriptStatus = [this, alive](const QString& status) {
    if (!alive.lock()) return;
    caches.transcriptStatus = status;
    pushState(false, true);
  };
  r.onStarted = [this, alive] {
    if (!alive.lock()) return;
    wakeLevelPump();  // a window or panel on screen shows the new recording's level at once
    if (!CaptureNotice::isStale(lock.captureNotice)) return;
    lock.captureNotice.clear();
    s_.console->refreshStatus();
    pushState(false, true);
  };
  r.onCaptureInterrupted = [this, alive](const QString& notice, bool goesOn) {
    if (alive.lock()) captureInterrupted(notice, goesOn);
  };
  r.onHealthRow = [this, alive](const QJsonObject& row) {
    if (alive.lock()) writeHealth(row);
  };
  r.onNotice = [this, alive](const QString& title, const QString& text) {
    if (alive.lock()) s_.attention->notice(title, text, false);
  };
  s_.capture->setCallbacks(std::move(r));

  s_.capture->setLiveTextCallbacks(
      [this, alive](const QString& text, double at) {
        if (alive.lock()) layeredMissed(text, at);
      },
      [this, alive](const QString& text, double at) {
        if (!alive.lock() || !s_.day->ingest(text, at, kYou, false)) return;
        appendLive(text);
        scheduleTranscriptPush();
      },
      [](int count, double) {
        NSLog("Quillon: call labels: %d word(s) the microphone heard were the call audio's, left under the other side",
              count);
      });
}

void AppDelegate::appendTranscript(const QString& final, const QString& volatileText, std::optional<double> heardAt) {
  if (!final.isEmpty()) {
    std::optional<QString> who;
    if (s_.capture->separateVoices())
      who = call.callPartner && !settings.maxPrivacy ? *call.callPartner : QStringLiteral("Other side");
    // Text the day record refused (off the record, forgotten) stays off the console too.
    if (s_.day->ingest(final, heardAt.value_or(now()), who, false)) appendLive(final);
  }
  caches.transcriptLive = volatileText;
  scheduleTranscriptPush();
}

std::pair<long long, long long> AppDelegate::phraseSeconds(const QString& text, double at) const {
  const double end = uptime() - (now() - at);  // the phrase on the level book's clock
  const auto n = static_cast<int>(LayerCover::tokens(text).size());
  const double span = n * 0.4 < 4 ? 6 : std::min(n * 0.4, 30.0) + 2;
  return {static_cast<long long>(end - span), static_cast<long long>(end)};
}

void AppDelegate::layeredMissed(const QString& text, double at) {
  const auto n = static_cast<int>(LayerCover::tokens(text).size());
  const auto [from, to] = phraseSeconds(text, at);
  bool inRoom = false;
  if (s_.capture->callQuiet(from, to)) {
    const std::vector<LevelSecond> blend = s_.capture->levelSeconds(QStringLiteral("blend"), from, to);
    inRoom = std::any_of(blend.begin(), blend.end(), [](const LevelSecond& s) { return s.speechy; });
  }
  if (!s_.day->ingest(text, at, inRoom ? std::optional<QString>(kYou) : std::nullopt, true)) return;
  appendLive(text);
  scheduleTranscriptPush();
  NSLog("Quillon: layered transcript: wrote %d word(s) neither split transcriber had (%@)", n,
        inRoom ? "said in the room" : "unlabeled");
}

std::optional<QString> AppDelegate::currentCallPartner() const {
  if (!settings.calendarOn || settings.maxPrivacy) return std::nullopt;
  const double t = now();
  std::vector<CalendarEvent> live;
  for (const CalendarEvent& e : s_.calendars->events(t - 900, t + 900))
    if (!e.allDay && e.start <= t + 300 && t <= e.end && e.others > 0) live.push_back(e);
  if (live.size() != 1 || live.front().others != 1 || live.front().attendees.isEmpty()) return std::nullopt;
  const QString name = live.front().attendees.first();
  // An e-mail address is never used as a name.
  if (name.isEmpty() || name.contains(QLatin1Char('@'))) return std::nullopt;
  return name;
}

void AppDelegate::captureInterrupted(const QString& notice, bool goesOn) {
  lock.captureNotice = notice;
  if (!goesOn) call.autoSession = false;
  s_.console->refreshStatus();
  pushState(false, true);
}

void AppDelegate::updateSpeakerSplit() {
  call.callPartner = call.callOn ? currentCallPartner() : std::nullopt;
  call.partnerCheckedAt = now();
  Capture& c = *s_.capture;
  if (c.hasLineObserver()) return;  // the live prompter keeps voices as they are
  const bool want = settings.alwaysOn && call.callOn;
  if (want == c.separateVoices()) return;
  c.setSeparateVoices(want);
  if (!want) c.stopMicTranscription();
  else if (recording() && c.micOn() && c.transcribeEnabled()) c.startMicTranscription();
}

void AppDelegate::scheduleTranscriptPush() {
  if (caches.transcriptPushPending) return;  // the pending push carries this change
  caches.transcriptPushPending = true;
  const double delay = std::max(0.0, caches.lastPushAt - uptime() + transcriptPushGap);
  later(delay, [this] {
    caches.transcriptPushPending = false;
    pushState(false, false);
  });
}

void AppDelegate::pushState(bool includeIcons, bool freshReads) {
  ++pushCount;
  caches.lastPushAt = uptime();
  s_.console->pushState(includeIcons, freshReads);
}

void AppDelegate::pushMenuState() { s_.console->pushMenuState(); }
