#include "app/AppDelegate.h"
#include "core/Log.h"

// Delete everything from the console: the question, the local delete on the
// file queue, then the account's copy and one notice that says what is gone
// and what stays.

namespace {
const QString leftoversSentence =
    QStringLiteral(" Some files could not be removed yet; Quillon will try again at its next start.");
}  // namespace

DialogText AppDelegate::deleteEverythingDialog() {
  return {QStringLiteral("Delete everything Quillon has?"),
          QStringLiteral("Every recording, kept meeting, transcript, Remember note and daily summary on this computer "
                         "is deleted, and everything saved to your Marrowby account is removed. Plaud imports, "
                         "taken-back iPhone keeps and live prompter calls stay on this computer. This cannot be undone."),
          QStringLiteral("Delete Everything"), QStringLiteral("Cancel"), true};
}

void AppDelegate::menuDeleteEverything() {
  if (!env_.confirm || !env_.confirm(deleteEverythingDialog())) return;
  const std::optional<QString> token = s_.account->token();
  ++lock.deletesUnderway;
  std::weak_ptr<bool> alive = alive_;
  s_.day->deleteEverythingLocal(&fileQ_, [this, alive, token](bool clean) {
    if (!alive.lock()) return;
    --lock.deletesUnderway;  // once none is left the tick starts the recorder again
    s_.account->forgetAll(token, [this, alive, clean](const QString& online) {
      if (!alive.lock()) return;
      s_.attention->notice(QStringLiteral("Everything is deleted"),
                           QStringLiteral("Every recording, transcript and note on this computer is gone. ") + online +
                               (clean ? QString() : leftoversSentence),
                           true);
    });
  });
  NSLog("Quillon: delete everything confirmed");
  caches.transcript.clear();
  caches.transcriptLive.clear();
  s_.console->refreshStatus();
  pushMenuState();
}
