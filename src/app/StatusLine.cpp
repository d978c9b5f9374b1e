/*
 * Keeps the tray's glyph and tooltip current and picks the tooltip text. It also holds the small
 * decisions around recording: whether the front app is a meeting, when a hand-started recording
 * may begin, and when the recordings' time zones need checking. ZoneWatch is ticked repeatedly.
 * Its first call and each later zone change run checkSegmentZones, which renames segments and logs
 * each rename.
 */
#include "app/StatusLine.h"

#include "app/AppDelegate.h"
#include "core/DayNames.h"
#include "core/JsonLines.h"
#include "core/Log.h"
#include "dayrecord/DayMemory.h"
#include "dayrecord/PlatformJson.h"
#include "segments/MigrationPass.h"

#include <QTimeZone>
#include <cmath>
#include <ctime>

QString statusTooltip(bool recording, std::optional<double> startedAt, double now, const MicVerdict& verdict,
                      bool capturesPaused, bool autofollow) {
  // A recorder that hears nothing shows the verdict's note in place of the running time, if the
  // note has text.
  if (recording && !verdict.hearing && !verdict.note.isEmpty()) return QStringLiteral("Quillon: ") + verdict.note;
  if (recording) {
    // Minutes are floored. For a start 3725 s ago, floor(62.08) gives 62, which shows as "1 h 2
    // min". A missing start, or a start in the future, counts as 0 and shows plain "listening".
    const long long minutes = startedAt ? static_cast<long long>(std::floor((now - *startedAt) / 60.0)) : 0;
    if (minutes <= 0) return QStringLiteral("Quillon: listening");
    if (minutes < 60) return QStringLiteral("Quillon: listening for %1 min").arg(minutes);
    return QStringLiteral("Quillon: listening for %1 h %2 min").arg(minutes / 60).arg(minutes % 60);
  }
  if (capturesPaused) return QStringLiteral("Quillon: capture paused");
  if (autofollow) return QStringLiteral("Quillon: waiting for a call");
  return QStringLiteral("Quillon: ready to listen");
}

bool meetingSignal(const std::optional<QString>& front, bool granolaOnly) {
  // The exclude list is checked first, so an excluded app is never a meeting, even in granolaOnly
  // mode.
  if (!front || AppDelegate::excludeApps().contains(*front)) return false;
  if (granolaOnly) return *front == QLatin1String("com.granola.app");
  return AppDelegate::meetingApps().contains(*front);
}

StatusLine::StatusLine(StatusTray& tray, const Clock& clock, QString& lastStatusIconKey, Inputs inputs)
    : tray_(tray), clock_(clock), lastStatusIconKey_(lastStatusIconKey), in_(std::move(inputs)) {}

void StatusLine::refreshStatus() {
  const bool recording = in_.recording();
  // The key combines the recording flag and the halo style, for example "true|B". It lives in the
  // delegate's string, so it persists beyond this object.
  const QString key = QString::fromLatin1(recording ? "true" : "false") + QLatin1Char('|') + in_.haloStyle();
  // The glyph is redrawn only when the key changes or the tray has lost its image. The tooltip is
  // likewise set only when its text differs.
  if (key != lastStatusIconKey_ || !tray_.hasImage()) {
    lastStatusIconKey_ = key;
    tray_.setImage(micGlyph(recording, in_.haloStyle()), true);
  }
  const QString tip = statusTooltip(recording, in_.startedAt(), clock_.now(), in_.micVerdict(), in_.capturesPaused(),
                                    in_.autofollow());
  if (tip != tray_.toolTip()) tray_.setToolTip(tip);
  if (in_.updateFloatingTimer) in_.updateFloatingTimer();
}

void ManualStart::startManual() {
  // Unpausing happens before the permission check, so a refused start still leaves capture
  // unpaused.
  if (clearAutoSessionAndNotice) clearAutoSessionAndNotice();
  if (capturesPaused && capturesPaused() && unpauseAndPersist) unpauseAndPersist();
  // Each hook is optional. Without a screenRecordingGranted hook, the permission check is skipped
  // and the recorder starts.
  if (systemAudioEnabled && systemAudioEnabled() && screenRecordingGranted && !screenRecordingGranted()) {
    NSLog("Marrowby: Screen Recording not granted; prompting (grant takes effect after relaunch)");
    if (requestScreenRecording) requestScreenRecording();
    return;
  }
  if (startRecorder && !startRecorder())
    NSLog("Marrowby: capture failed to start despite Screen Recording being granted");
}

ZoneWatch::ZoneWatch(Hooks hooks) : hooks_(std::move(hooks)) {
  // A missing systemZone hook falls back to reading the system zone id at each call.
  if (!hooks_.systemZone) hooks_.systemZone = [] { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); };
}

void ZoneWatch::watchSegmentZones() {
  // The first call only records the zone and runs the "launch" check. It does not compare zones.
  if (!zonesWatched_) {
    zonesWatched_ = true;
    zone_ = hooks_.systemZone();
    if (hooks_.checkSegmentZones) hooks_.checkSegmentZones(QStringLiteral("launch"));
    return;
  }
  // Linux sends no zone-change notice: compare the system zone each tick.
  const QString zone = hooks_.systemZone();
  if (zone == zone_) return;
  zone_ = zone;
  // The recorder is stopped before the cached zone is dropped and the check runs, so no segment
  // keeps recording under the old zone.
  if (hooks_.stopRecorderIfRunning) hooks_.stopRecorderIfRunning();
  DayNames::refreshZone();  // drop the process's cached zone
  if (hooks_.checkSegmentZones) hooks_.checkSegmentZones(QStringLiteral("zone changed to ") + zone);
}

void checkSegmentZones(const QString& reason, const ZoneCheck& check) {
  using namespace SegmentZones;
  // DayMemory is told of the change before any loading or renaming.
  DayMemory::zoneChanged();
  // check.defaults is dereferenced here, so it must be non-null.
  const Ledger loaded = load(*check.defaults);
  Ledger ledger = loaded;
  const auto persist = [&](const Ledger& l) {
    // The comparison is against the ledger as first loaded, so a pass that leaves the ledger
    // unchanged writes nothing.
    if (l != loaded) save(*check.defaults, l);
  };
  const auto log = [](const QString& message) { NSLog(QStringLiteral("Quillon: zones: ") + message); };
  const PassResult result = migrate(check.root, ledger, check.zone, check.now, false, persist, log);
  // With no renames, nothing is logged and no line is appended.
  if (result.moves.empty()) return;

  const QString zone = zoneId(check.zone);
  NSLog(QStringLiteral("Quillon: zones (%1): %2 file(s) renamed into %3, %4 skipped")
            .arg(reason, QString::number(result.moves.size()), zone, QString::number(result.skipped)));
  // The timestamp is truncated to whole seconds. Every line in one pass carries the same time and
  // zone.
  const qint64 at = static_cast<qint64>(check.now);
  std::vector<QByteArray> lines;
  for (const auto& [dir, move] : result.moves)
    lines.push_back(PlatformJson::encode({{QStringLiteral("at"), at},
                                          {QStringLiteral("dir"), dir},
                                          {QStringLiteral("from"), move.from},
                                          {QStringLiteral("to"), move.to},
                                          {QStringLiteral("zone"), zone}}));
  JsonLines::appendEncoded(check.root + QStringLiteral("/Transcripts/zone-moves.jsonl"), lines);
}

void lightRecorderChanged(bool active, const LightRecorderHooks& hooks) {
  // The status hook fires on both transitions. The catch-up work runs only when the light recorder
  // turns off.
  if (hooks.diderStatusChanged) hooks.diderStatusChanged();
  if (active) return;
  if (hooks.keepConversationsCurrent) hooks.keepConversationsCurrent();
  if (hooks.keepDocsCurrent) hooks.keepDocsCurrent();
}
