/*
 * Builds a JSON report of whether the microphone is being listened to and why. Listening requires
 * both a hearing mic verdict and a default input device, and the same value sets the report's
 * state, active and activityAge fields.
 */
#include "app/AppDelegate.h"

#include <QJsonArray>

QJsonObject AppDelegate::diderReport() const {
  const MicVerdict& verdict = lock.micVerdict;
  const bool hasMic = s_.capture->hasDefaultInput();
  const bool listening = verdict.hearing && hasMic;
  // While recording with a mic and a non-empty verdict note, the note is the reason; otherwise the
  // handoff explains it from the current flags.
  const QString why = recording() && hasMic && !verdict.note.isEmpty()
                          ? verdict.note
                          : s_.handoff->why(listening, settings.alwaysOn, hasMic, settings.capturesPaused,
                                            handoff.handoffLocked);
  QJsonObject detail{{QStringLiteral("at_mac"), s_.handoff->present()},
                     {QStringLiteral("mic"), hasMic},
                     {QStringLiteral("always_on"), settings.alwaysOn},
                     {QStringLiteral("hand_off"), s_.handoff->isOn()},
                     {QStringLiteral("call"), call.callOn},
                     {QStringLiteral("mic_state"), verdict.state},
                     {QStringLiteral("light_recorder"), s_.capture->lightRecorderActive()}};
  // away_because appears only when not present and the handoff gives a reason.
  if (!s_.handoff->present() && !s_.handoff->presentWhy().isEmpty())
    detail.insert(QStringLiteral("away_because"), s_.handoff->presentWhy());
  QJsonObject report{{QStringLiteral("state"), listening ? QStringLiteral("listening") : QStringLiteral("not listening")},
                     {QStringLiteral("active"), listening},
                     {QStringLiteral("why"), why},
                     {QStringLiteral("detail"), detail},
                     {QStringLiteral("subs"), QJsonArray()}};
  // activityAge is present, as 0, only while listening.
  if (listening) report.insert(QStringLiteral("activityAge"), 0);
  return report;
}
