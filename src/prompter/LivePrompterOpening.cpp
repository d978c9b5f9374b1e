/*
 * Connects the prompter service to the application's recorder. connectLivePrompter hands the
 * prompter a fresh bridge of closures and registers the stop observer once; the menu and link
 * entry points both go through it first. Every closure checks a weak copy of the shared alive
 * flag, which the destructor clears, so a call that arrives after the opening is gone does nothing
 * or answers with a not-ready message. A "start" link loads the session catalogue on a background
 * thread, then returns to the main thread to pick the titled session and start the prompter.
 */
#include "prompter/LivePrompterOpening.h"

#include "core/Dispatch.h"

#include <QTextBoundaryFinder>

namespace {
// The first `limit` characters as a person counts them (never half of one).
QString firstCharacters(const QString& text, int limit) {
  // Counts grapheme boundaries, not code units: for a decomposed "é" followed by "x" with limit 1,
  // the first boundary sits at position 2, so left(2) keeps the letter and its accent together.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (count < limit && finder.toNextBoundary() != -1) ++count;
  // When the text runs out first, toNextBoundary returns -1, count stays below limit and the whole
  // text comes back; an empty text comes back empty.
  return count < limit ? text : text.left(finder.position());
}
}  // namespace

LivePrompterOpening::LivePrompterOpening(PrompterService& prompter, PrompterHost host)
    : p_(prompter), h_(std::move(host)) {}

// The observer and the bridges hold the opening weakly: once it is gone they
// do nothing, and the prompter may outlive it or go first.
LivePrompterOpening::~LivePrompterOpening() { *alive_ = false; }

// Each closure captures `this` beside a weak copy of alive_; a successful lock() means the
// destructor has not run, so `this` may be used.
LivePrompterBridge LivePrompterOpening::makeBridge() {
  std::weak_ptr<bool> alive = alive_;
  LivePrompterBridge b;
  b.isRecording = [this, alive] { return alive.lock() && h_.recording(); };
  b.micOn = [this, alive] { return alive.lock() && h_.micOn(); };
  b.start = [this, alive](bool mic, bool separate) -> std::optional<QString> {
    // A destroyed opening answers with a message rather than nullopt, so the prompter does not
    // treat the recorder as ready.
    if (!alive.lock()) return QStringLiteral("Quillon is not ready.");
    return start(mic, separate);
  };
  b.finish = [this, alive] {
    if (alive.lock()) finish();
  };
  b.subscribe = [this, alive](std::function<void(const QString&, const QString&)> handler) {
    if (!alive.lock()) return;
    // The host delivers (text, source) and the adapter swaps them into the bridge's (source, text)
    // order; finish later passes an empty handler to remove it.
    h_.setOnLine([handler = std::move(handler)](const QString& text, const QString& source) { handler(source, text); });
  };
  return b;
}

// Checks run in order: transcript setting, screen-recording permission, restarting a recording
// that lacks the wanted mic, voice separation, then starting the recorder; each early return
// leaves the recording as it was.
std::optional<QString> LivePrompterOpening::start(bool mic, bool separate) {
  if (!h_.transcribeEnabled())
    return QStringLiteral("Live transcript is off in Quillon's Settings. Turn it on, then press Start again.");
  if (h_.systemAudioEnabled() && !h_.screenRecordingGranted()) {
    // The permission is requested but the message still returns; per that message, the grant takes
    // effect only after the app reopens.
    h_.requestScreenRecording();
    return QStringLiteral("Quillon needs Screen Recording to hear the call. Allow it, reopen Quillon, then press Start "
                          "again.");
  }
  // The microphone joins only at a start: a recording without it starts again.
  if (h_.recording() && mic && !h_.micOn()) h_.stopRecorder();
  h_.setSeparateVoices(separate);
  if (!separate) h_.stopMicTranscription();
  else if (h_.recording() && h_.micOn() && h_.transcribeEnabled()) h_.startMicTranscription();
  // After the mic restart above, recording() is false here, so the recorder starts again with the
  // mic.
  if (!h_.recording()) {
    h_.clearCapturesPaused();
    if (!h_.startRecorder(mic)) return QStringLiteral("Recording could not start; see Settings in Quillon.");
  }
  h_.refreshAndPush();
  return std::nullopt;
}

// Undoes what the prompter set up on the recorder side; the recording itself keeps running.
void LivePrompterOpening::finish() {
  h_.setSeparateVoices(false);
  h_.stopMicTranscription();
  h_.setOnLine({});
  h_.updateSpeakerSplit();
}

void LivePrompterOpening::stopRequested() {
  // A stop request with nothing recording changes nothing, including the auto session.
  if (!h_.recording()) return;
  h_.stopRecorder();
  h_.clearAutoSession();
  h_.refreshAndPush();
}

void LivePrompterOpening::connectLivePrompter() {
  p_.setBridge(makeBridge());
  // The bridge is replaced on every call, but the stop observer is registered only on the first.
  if (observing_) return;
  observing_ = true;
  std::weak_ptr<bool> alive = alive_;
  p_.observeStopRecording([this, alive] {
    if (alive.lock()) stopRequested();
  });
}

void LivePrompterOpening::openLivePrompter() {
  connectLivePrompter();
  p_.openWindow(true);
}

void LivePrompterOpening::openLiveCall(const QString& action, const std::optional<QString>& title,
                                       const std::optional<QString>& goal) {
  connectLivePrompter();
  if (action == QLatin1String("stop")) {
    p_.stop();
    return;
  }
  if (action != QLatin1String("start")) {
    p_.openWindow(false);
    return;
  }
  // The goal is cut to goalLimit (500) graphemes before it reaches the prompter.
  if (goal) p_.setGoal(firstCharacters(*goal, goalLimit));
  // The catalogue reads the assistant's session files: off the main thread.
  std::weak_ptr<bool> alive = alive_;
  PrompterService* prompter = &p_;
  // The background task touches only the prompter's loadSessions, which is meant for any thread;
  // `this` is used only back on the main thread, after the alive check.
  Dispatch::background([this, alive, prompter, title] {
    std::vector<LiveSession> sessions = prompter->loadSessions();
    Dispatch::toMain([this, alive, title, sessions = std::move(sessions)] {
      if (alive.lock()) startWithSessions(title, sessions);
    });
  });
}

void LivePrompterOpening::startWithSessions(const std::optional<QString>& title, const std::vector<LiveSession>& sessions) {
  p_.setSessions(sessions);
  // An absent or blank title skips matching, and the prompter starts with whatever session it
  // already has selected.
  const QString wanted = title ? title->trimmed() : QString();
  if (!wanted.isEmpty()) {
    const std::optional<LiveSession> match = p_.match(wanted, sessions);
    // No match: the status explains it, the setup window opens without coming to the front, and
    // nothing starts.
    if (!match) {
      p_.setStatus(QStringLiteral("No open Claude session is titled “") + wanted +
                   QStringLiteral("”. Pick one, then press Start."));
      p_.openWindow(false);
      return;
    }
    p_.select(*match);
  }
  p_.start();
}
