/*
 * Connects the shell to the live prompter and to the account service. attachPrompter packs the
 * app's capture, permission and settings calls into a PrompterHost of closures and hands it to a
 * new LivePrompterOpening. liveCallCommand passes a URL's query to that opening, so attachPrompter
 * must run first. The sign-in and sign-out paths both end by clearing account reads, refreshing
 * the status line and pushing state.
 */
#include "app/AppDelegate.h"
#include "app/DesktopShell.h"

#include <QUrlQuery>

// The live prompter's opening and the account row's actions.

void DesktopShell::attachPrompter(AppDelegate& app) {
  // The lambdas capture this copy of the services by value but hold the app by reference, so the
  // app must outlive the prompter opening.
  const Services s = app.services();
  PrompterHost h;
  h.recording = [&app] { return app.recording(); };
  h.micOn = [s] { return s.capture->micOn(); };
  h.transcribeEnabled = [s] { return s.capture->transcribeEnabled(); };
  h.systemAudioEnabled = [&app] { return app.settings.systemAudioEnabled; };
  h.screenRecordingGranted = [s] { return s.permissions->screenRecordingGranted(); };
  h.requestScreenRecording = [s] { s.permissions->requestScreenRecording(); };
  h.stopRecorder = [s] { s.capture->stop(); };
  h.setSeparateVoices = [s](bool on) { s.capture->setSeparateVoices(on); };
  h.startMicTranscription = [s] { s.capture->startMicTranscription(); };
  h.stopMicTranscription = [s] { s.capture->stopMicTranscription(); };
  h.clearCapturesPaused = [&app] { app.settings.capturesPaused = false; };
  h.startRecorder = [&app, s](bool mic) {
    return s.capture->start(mic, app.settings.outputDir, app.settings.bitrate, static_cast<int>(app.recSegmentMin()));
  };
  h.refreshAndPush = [this, &app] {
    statusLine_->refreshStatus();
    app.pushState(false, true);
  };
  h.clearAutoSession = [&app] { app.call.autoSession = false; };
  h.setOnLine = [s](std::function<void(const QString&, const QString&)> handler) {
    s.capture->setOnLine(std::move(handler));
  };
  h.updateSpeakerSplit = [&app] { app.updateSpeakerSplit(); };
  prompterOpening_ = std::make_unique<LivePrompterOpening>(*s.prompter, h);
}

// "live-call?action=start|stop|open&title=…&goal=…"
void DesktopShell::liveCallCommand(const QUrl& url) {
  const QUrlQuery query(url);
  // An absent key gives nullopt, while a key present with no value gives an empty string. For
  // example, "action=start&title=Q3" yields title "Q3" and no goal.
  auto optional = [&query](const char* key) -> std::optional<QString> {
    const QString name = QString::fromLatin1(key);
    if (!query.hasQueryItem(name)) return std::nullopt;
    return query.queryItemValue(name, QUrl::FullyDecoded);
  };
  // A URL with no action passes an empty string, which the opening receives as the action.
  prompterOpening_->openLiveCall(optional("action").value_or(QString()), optional("title"), optional("goal"));
}

void DesktopShell::startAccountSignIn() {
  // The sign-in sheet needs a window to belong to.
  if (!host_->window() || !host_->window()->isVisible()) host_->showWindow(true);
  // The window can still be null after showWindow, in which case signIn is given a null window.
  if (host_->window()) host_->window()->activateWindow();
  // The callback checks this weak copy so that a reply arriving after the shell is gone never
  // touches the shell through its captured this.
  std::weak_ptr<bool> alive = alive_;
  app_->services().account->signIn(host_->window(), [this, alive](std::optional<QString> email,
                                                                   std::optional<QString> error) {
    if (alive.lock()) accountSignedIn(email, error);
  });
}

void DesktopShell::accountSignedIn(const std::optional<QString>& email, const std::optional<QString>& error) {
  // When both are empty, the stored error is left as it was.
  if (error) app_->caches.accountError = *error;
  else if (email) app_->caches.accountError.clear();
  reads_->invalidateAccountReads();
  statusLine_->refreshStatus();
  app_->pushState(false, true);
  // The organise job runs only after a sign-in that produced an email, not after an error.
  if (email) jobs_->runOrganize();  // organising can use the account now
}

void DesktopShell::accountSignOut() {
  app_->services().account->signOut();
  app_->caches.accountError.clear();
  reads_->invalidateAccountReads();
  statusLine_->refreshStatus();
  app_->pushState(false, true);
}
