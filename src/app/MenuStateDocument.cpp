/*
 * Builds the JSON state document the menu popover shows. It draws on the delegate's settings, its
 * call, lock and cache state, the capture and day services, and the reads passed in from the
 * desktop side. Keys with nothing to show are left out rather than set empty. Several steps write
 * "context" in turn, and QJsonObject::insert replaces an earlier value, so the last step that
 * applies wins.
 */
#include "app/MenuStateDocument.h"

#include "app/AppDelegate.h"
#include "capture/AudioScene.h"
#include "core/DayNames.h"

namespace {
// 900 seconds is 15 minutes for health and handoff notices. A forget shows for 120 seconds.
constexpr double noticeSeconds = 900;
constexpr double forgotSeconds = 120;

QString callText(const CallState& call) {
  return call.callPartner ? QStringLiteral("Call with ") + *call.callPartner + QStringLiteral(" · voices labeled")
                          : QStringLiteral("Call · you and the other side labeled");
}

// The last ten lines heard, oldest first; else the end of the running transcript.
QJsonArray liveLines(const std::vector<DayLine>& lines, const QString& transcript) {
  // With more than ten lines, the walk starts ten from the end; e.g. 25 lines give entries 15 to
  // 24. With no lines, the transcript's last 280 characters go out as one line with an empty time.
  QJsonArray live;
  if (lines.empty()) {
    if (!transcript.isEmpty())
      live.append(QJsonObject{{QStringLiteral("at"), QString()}, {QStringLiteral("text"), transcript.right(280)}});
    return live;
  }
  for (auto it = lines.size() > 10 ? lines.end() - 10 : lines.begin(); it != lines.end(); ++it) {
    QJsonObject line{{QStringLiteral("at"), DayNames::clock(it->t)}, {QStringLiteral("text"), it->text}};
    if (it->who) line.insert(QStringLiteral("who"), *it->who);
    live.append(line);
  }
  return live;
}

// Today's four newest notes, newest first.
QJsonArray rememberNotes(const std::vector<RememberNote>& notes) {
  // Walks from the end and stops at four entries; a missing quote is sent as an empty string.
  QJsonArray out;
  for (auto it = notes.rbegin(); it != notes.rend() && out.size() < 4; ++it)
    out.append(QJsonObject{{QStringLiteral("kind"), it->kind},
                           {QStringLiteral("text"), it->text},
                           {QStringLiteral("when"), DayNames::clock(it->t)},
                           {QStringLiteral("quote"), it->quote.value_or(QString())}});
  return out;
}

// Only for the today period with a stats object. A missing conversations or duration_min becomes
// 0, and topics is the topics array's length, or 0 if it is not an array.
std::optional<QJsonObject> todayStats(const QString& period, const QJsonObject& recap) {
  if (period != QLatin1String("today") || !recap.value(QStringLiteral("stats")).isObject()) return std::nullopt;
  const QJsonObject stats = recap.value(QStringLiteral("stats")).toObject();
  const QJsonValue topics = recap.value(QStringLiteral("topics"));
  return QJsonObject{{QStringLiteral("conversations"), stats.value(QStringLiteral("conversations")).isUndefined()
                                                           ? QJsonValue(0)
                                                           : stats.value(QStringLiteral("conversations"))},
                     {QStringLiteral("minutes"), stats.value(QStringLiteral("duration_min")).isUndefined()
                                                     ? QJsonValue(0)
                                                     : stats.value(QStringLiteral("duration_min"))},
                     {QStringLiteral("topics"), topics.isArray() ? topics.toArray().size() : 0}};
}
}  // namespace

QJsonObject menuStateDocument(const AppDelegate& app, const MenuStateReads& reads, double now) {
  const AppSettings& s = app.settings;
  const Services& services = app.services();
  const bool recording = app.recording();
  QJsonObject doc{{QStringLiteral("theme"), s.themePref},         {QStringLiteral("recording"), recording},
                  {QStringLiteral("paused"), s.capturesPaused},   {QStringLiteral("autofollow"), s.autofollow},
                  {QStringLiteral("mic"), s.micEnabled},          {QStringLiteral("systemAudio"), s.systemAudioEnabled},
                  {QStringLiteral("maxPrivacy"), s.maxPrivacy},   {QStringLiteral("hotkey"), reads.hotkey},
                  {QStringLiteral("diskFree"), reads.diskFree}};
  // Seconds are sent as whole milliseconds; e.g. 12.3456 becomes 12345.
  if (const std::optional<double> started = services.capture->startedAt())
    doc.insert(QStringLiteral("startedAt"), static_cast<qint64>(*started * 1000));
  if (recording)
    doc.insert(QStringLiteral("context"),
               (app.call.autoSession ? QStringLiteral("Auto-captured meeting") : QStringLiteral("System audio")) +
                   (s.micEnabled ? QStringLiteral(" + mic") : QString()));
  if (!reads.recent.isEmpty()) {
    QJsonArray recent;
    // Takes at most the first three recent entries.
    for (qsizetype i = 0; i < reads.recent.size() && i < 3; ++i) recent.append(reads.recent.at(i));
    doc.insert(QStringLiteral("recent"), recent);
  }
  const bool holding = app.lock.lockHold && app.lock.lockHold->holding();
  doc.insert(QStringLiteral("alwaysOn"), s.alwaysOn);
  // Can be true only in always-on mode; AudioScene::pauseForLock decides from the lock state, the
  // call and the hold.
  doc.insert(QStringLiteral("lockedPause"),
             s.alwaysOn && AudioScene::pauseForLock(app.lock.lockedPause, app.call.callOn, holding));
  doc.insert(QStringLiteral("live"), liveLines(services.day->recentLines(), app.caches.transcript));
  if (recording && !app.caches.transcriptLive.isEmpty())
    doc.insert(QStringLiteral("partial"), app.caches.transcriptLive);
  // In always-on mode, a recent handoff line beats a recent health note, which beats the mic or
  // call text. Notes apply only outside a call and within noticeSeconds; e.g. a note 600 seconds
  // old shows and one 1000 seconds old does not.
  if (s.alwaysOn) {
    const bool call = app.call.callOn;
    if (recording)
      doc.insert(QStringLiteral("context"), call ? callText(app.call) : QStringLiteral("Mic only (no call, media stays out)"));
    if (!call && !app.lock.healthNote.isEmpty() && now - app.lock.healthNoteAt < noticeSeconds)
      doc.insert(QStringLiteral("context"), app.lock.healthNote);
    if (!call && !app.handoff.handoffLine.isEmpty() && now - app.handoff.handoffLineAt < noticeSeconds)
      doc.insert(QStringLiteral("context"), app.handoff.handoffLine);
    // Cloud status goes out only with cloud memory on and max privacy off.
    if (s.cloudMemory && !s.maxPrivacy && !reads.cloudStatus.isEmpty())
      doc.insert(QStringLiteral("cloud"), reads.cloudStatus);
  }
  if (const std::optional<double> off = services.day->offRecordSince())
    doc.insert(QStringLiteral("offRecordSince"), DayNames::clock(*off));
  doc.insert(QStringLiteral("remember"), rememberNotes(services.day->todayNotes()));
  // Shown for two minutes after the last forget, as its from and to clock times.
  if (const auto forgot = services.day->lastForget(); forgot && now - forgot->at < forgotSeconds)
    doc.insert(QStringLiteral("forgot"), QStringLiteral("Forgot ") + DayNames::clock(forgot->from) +
                                             QStringLiteral(" to ") + DayNames::clock(forgot->to));
  if (const auto today = todayStats(app.caches.recapPeriod, app.caches.recapData))
    doc.insert(QStringLiteral("today"), *today);
  return doc;
}
