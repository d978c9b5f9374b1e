/*
 * Moves the delegate's settings fields to and from the settings store and keeps the recorder and
 * the attention service in step with them. `loadSettings` reads the fields, turns back on any
 * switch whose off-hold has run out, wires callbacks and the day record, and runs the always-on
 * retention migration. `settingsChangedOnDisk` reads the fields again after a hand edit. `persist`
 * writes every stored field under one batch. `launchAtLogin` is never written, because it is read
 * from the login item.
 */
#include "app/AppDelegate.h"
#include "core/Log.h"

#include <QFileInfo>

// Loading and saving the settings fields. Every default lives in the fields
// themselves; a key that is absent, or of the wrong kind, keeps it.

namespace {
// An absent key and a stored empty string both give the fallback; for example, an empty
// `outputDir` gives the default recordings folder.
QString nonEmpty(const UserDefaults& d, const char* key, const QString& fallback) {
  const auto v = d.stringForKey(QString::fromLatin1(key));
  return v && !v->isEmpty() ? *v : fallback;
}
// Only an absent key gives the fallback; a stored empty string is kept, so an empty `backupDir`
// stays empty.
QString asStored(const UserDefaults& d, const char* key, const QString& fallback) {
  return d.stringForKey(QString::fromLatin1(key)).value_or(fallback);
}
qint64 integerIfPresent(const UserDefaults& d, const char* key, qint64 fallback) {
  const QString k = QString::fromLatin1(key);
  // Checked with `contains` so an absent key returns the caller's fallback rather than whatever
  // `integerForKey` gives for a missing key.
  return d.contains(k) ? d.integerForKey(k) : fallback;
}
bool storedOrTrue(const UserDefaults& d, const char* key) {
  // For switches that default to on: an absent key reads true, and only a stored false turns the
  // switch off.
  return d.storedBool(QString::fromLatin1(key)).value_or(true);
}
bool boolRead(const UserDefaults& d, const char* key) { return d.boolForKey(QString::fromLatin1(key)); }
}  // namespace

void AppDelegate::loadSettings() {
  // The fields are read first so `restoreExpiredOffSwitches` sees the stored off values it may
  // turn back on.
  readSettingFields();
  restoreExpiredOffSwitches();
  installCaptureCallbacks();
  if (settings.alwaysOn) migrateAlwaysOnRetention();
  wireDayMemory();
  noteUnreadableSettings();
}

// The fields from the store, and what the recorder and the attention watch
// copy of them. Also run when the file changed on disk.
void AppDelegate::readSettingFields() {
  AppSettings& s = settings;
  const UserDefaults& d = d_;
  s.autofollow = boolRead(d, "autofollow");
  s.micEnabled = boolRead(d, "mic");
  s.granolaOnly = boolRead(d, "granolaOnly");
  // Taken from the login item on every read; `persist` never writes it.
  s.launchAtLogin = loginItemIsOn();
  s.bitrate = asStored(d, "bitrate", QStringLiteral("64k"));
  // The fallback is the field's current value, so a re-read after a disk edit that removed the key
  // keeps the value in memory, not the built-in default.
  s.segmentMin = integerIfPresent(d, "segmentMin", s.segmentMin);
  // The tilde is expanded here, so `persist` writes the expanded path back.
  s.outputDir = env_.paths.expandTilde(nonEmpty(d, "outputDir", env_.paths.defaultRecordingsDir()));
  s.iconChoice = nonEmpty(d, "iconChoice", QStringLiteral("rings-black"));
  s.haloStyle = nonEmpty(d, "haloStyle", QStringLiteral("D"));
  s.alwaysOn = boolRead(d, "alwaysOn");
  s.autoStartOnLaunch = boolRead(d, "autoStartOnLaunch");
  s.showWindowOnLaunch = boolRead(d, "showWindowOnLaunch");
  s.floatingTimer = boolRead(d, "floatingTimer");
  s.popUpOnItsOwn = boolRead(d, "popUpOnItsOwn");
  s_.attention->setAllowsUnasked(s.popUpOnItsOwn);
  s.shareSnapshots = storedOrTrue(d, "shareSnapshots");
  s.systemAudioEnabled = storedOrTrue(d, "systemAudioEnabled");
  // The recorder is told, and its gate applied again, only when its value differs from the stored
  // one.
  if (s_.capture->systemAudioEnabled() != s.systemAudioEnabled) {
    s_.capture->setSystemAudioEnabled(s.systemAudioEnabled);
    s_.capture->applySystemGate();
  }
  s.transcribeEnabled = storedOrTrue(d, "transcribeEnabled");
  s.includeMicInTranscript = storedOrTrue(d, "micTranscript");
  s_.capture->setTranscribeEnabled(s.transcribeEnabled);
  s_.capture->setIncludeMicInTranscript(s.includeMicInTranscript);
  s.capturesPaused = boolRead(d, "capturesPaused");
  s.retentionHours = integerIfPresent(d, "retentionHours", s.retentionHours);
  s.backupDir = asStored(d, "backupDir", QString());
  s.autoBackup = boolRead(d, "autoBackup");
  s.backupAudio = boolRead(d, "backupAudio");
  s.spaceCapGB = integerIfPresent(d, "spaceCapGB", s.spaceCapGB);
  s.maxPrivacy = boolRead(d, "maxPrivacy");
  s.orgEngine = nonEmpty(d, "orgEngine", QStringLiteral("cloud"));
  // Falls back to the `orgEngine` just read; for example, `orgEngine` "local" with no
  // `transcribeEngine` key gives "local".
  s.transcribeEngine = nonEmpty(d, "transcribeEngine", s.orgEngine);
  s.summarizeEngine = nonEmpty(d, "summarizeEngine", s.orgEngine);
  // Max privacy forces cloud sync and the calendar off, whatever is stored.
  s.icloudSync = boolRead(d, "icloudSync") && !s.maxPrivacy;
  // The calendar is on when it is stored on, or when full access is granted and the owner never
  // turned it off. For example, with `calendarOn` false, full access and no `calendarUserOff`, it
  // reads on, and the next `persist` stores `calendarOn` true.
  s.calendarOn = !s.maxPrivacy && (boolRead(d, "calendarOn") ||
                                   (s_.calendars->fullAccess() && !boolRead(d, "calendarUserOff")));
  // The stored theme is restored (persist writes it on every save).
  s.themePref = nonEmpty(d, "theme", QStringLiteral("system"));
  const QString viz = asStored(d, "vizStyle", QString());
  // Only these three styles are taken; any other stored text leaves the current `vizStyle`.
  if (viz == QLatin1String("bars") || viz == QLatin1String("wave") || viz == QLatin1String("circ")) s.vizStyle = viz;
  s.cloudMemory = storedOrTrue(d, "cloudMemory");
  s.autoKeepCalls = storedOrTrue(d, "autoKeepCalls");
  s.autoKeepCalendar = storedOrTrue(d, "autoKeepCalendar");
  s.autoKeepWork = storedOrTrue(d, "autoKeepWork");
  s.keepScrub = storedOrTrue(d, "keepScrub");
  // An absent key gives 7 whatever the field holds, unlike the other integers read above.
  s.keptAudioDays = d.storedInteger(QStringLiteral("keptAudioDays")).value_or(7);
}

// A hand edit made while the application runs: the fields follow it, so the
// next `persist` writes it back rather than over it.
void AppDelegate::settingsChangedOnDisk() {
  NSLog("Quillon: settings: the settings file changed on disk; read it again");
  readSettingFields();
  noteUnreadableSettings();
  s_.console->refreshStatus();
  // The second argument asks for fresh reads, so the pushed state reflects the reread settings.
  pushState(false, true);
}

// The store kept an unreadable file aside: said once, to the person too.
void AppDelegate::noteUnreadableSettings() {
  const std::optional<QString> aside = d_.takeKeptAside();
  if (!aside) return;
  // Only the file name of the kept-aside path appears in the notice, and the notice also becomes
  // the capture notice.
  const QString name = QFileInfo(*aside).fileName();
  lock.captureNotice = QStringLiteral("Quillon could not read its settings file. It was kept as %1, and the settings "
                                      "that could still be read from it are in use; the rest are back to their defaults.")
                           .arg(name);
  s_.attention->notice(QStringLiteral("Settings file could not be read"), lock.captureNotice, false);
}

void AppDelegate::persist() {
  const AppSettings& s = settings;
  // The keys match those `readSettingFields` reads, including `mic` for `micEnabled` and
  // `micTranscript` for `includeMicInTranscript`, so a save followed by a read gives back the same
  // fields.
  UserDefaults::Batch batch(d_);
  auto b = [this](const char* key, bool v) { d_.set(QString::fromLatin1(key), v); };
  auto i = [this](const char* key, qint64 v) { d_.set(QString::fromLatin1(key), v); };
  auto t = [this](const char* key, const QString& v) { d_.set(QString::fromLatin1(key), v); };
  b("autofollow", s.autofollow);
  b("mic", s.micEnabled);
  b("granolaOnly", s.granolaOnly);
  t("bitrate", s.bitrate);
  i("segmentMin", s.segmentMin);
  t("outputDir", s.outputDir);
  t("iconChoice", s.iconChoice);
  t("haloStyle", s.haloStyle);
  b("alwaysOn", s.alwaysOn);
  b("autoStartOnLaunch", s.autoStartOnLaunch);
  b("showWindowOnLaunch", s.showWindowOnLaunch);
  b("floatingTimer", s.floatingTimer);
  b("popUpOnItsOwn", s.popUpOnItsOwn);
  b("shareSnapshots", s.shareSnapshots);
  b("systemAudioEnabled", s.systemAudioEnabled);
  b("transcribeEnabled", s.transcribeEnabled);
  b("micTranscript", s.includeMicInTranscript);
  b("capturesPaused", s.capturesPaused);
  i("retentionHours", s.retentionHours);
  t("backupDir", s.backupDir);
  b("autoBackup", s.autoBackup);
  b("backupAudio", s.backupAudio);
  i("spaceCapGB", s.spaceCapGB);
  b("maxPrivacy", s.maxPrivacy);
  t("orgEngine", s.orgEngine);
  t("transcribeEngine", s.transcribeEngine);
  t("summarizeEngine", s.summarizeEngine);
  b("icloudSync", s.icloudSync);
  b("calendarOn", s.calendarOn);
  t("vizStyle", s.vizStyle);
  b("cloudMemory", s.cloudMemory);
  b("autoKeepCalls", s.autoKeepCalls);
  b("autoKeepCalendar", s.autoKeepCalendar);
  b("autoKeepWork", s.autoKeepWork);
  b("keepScrub", s.keepScrub);
  i("keptAudioDays", s.keptAudioDays);
  t("theme", s.themePref);
}

void AppDelegate::restoreExpiredOffSwitches() {
  const double t = now();
  // A switch that is off stays off only while its hold time lies ahead; for example, a hold stored
  // at now plus 3600 keeps system audio off for an hour. Once the hold has passed, both the field
  // and the store are turned back on.
  if (!settings.systemAudioEnabled && t >= d_.doubleForKey(QStringLiteral("systemAudioOffUntil"))) {
    NSLog("Quillon: system audio was off with no live hold; turning it back on so calls keep both sides");
    settings.systemAudioEnabled = true;
    if (!s_.capture->systemAudioEnabled()) {
      s_.capture->setSystemAudioEnabled(true);
      s_.capture->applySystemGate();
    }
    // The hold is removed and the value written straight to the store, without a full `persist`.
    d_.remove(QStringLiteral("systemAudioOffUntil"));
    d_.set(QStringLiteral("systemAudioEnabled"), true);
  }
  if (!settings.shareSnapshots && t >= d_.doubleForKey(QStringLiteral("shareSnapshotsOffUntil"))) {
    NSLog("Quillon: slide snapshots were off with no live hold; turning them back on");
    settings.shareSnapshots = true;
    d_.remove(QStringLiteral("shareSnapshotsOffUntil"));
    d_.set(QStringLiteral("shareSnapshots"), true);
  }
}

void AppDelegate::migrateAlwaysOnRetention() {
  // The marker is set only after grandfathering succeeds, so a failed or abandoned attempt runs
  // again on the next launch.
  if (!settings.alwaysOn || d_.boolForKey(QStringLiteral("retention113"))) return;
  std::weak_ptr<bool> alive = alive_;
  s_.keep->grandfatherRecordings([this, alive](bool ok) {
    if (!ok || !alive.lock()) return;  // the next launch tries again
    d_.set(QStringLiteral("retention113"), true);
    // Only the default of 48 hours or 0 is raised to 168 hours (seven days); any other chosen
    // retention is kept.
    if (settings.retentionHours == 48 || settings.retentionHours == 0) {
      settings.retentionHours = 168;
      persist();
    }
  });
}

// An absent key reads true, so pausing while locked is on until the owner turns it off.
bool AppDelegate::pauseWhenLocked() const { return d_.storedBool(QStringLiteral("pauseWhenLocked")).value_or(true); }
void AppDelegate::setPauseWhenLocked(bool on) { d_.set(QStringLiteral("pauseWhenLocked"), on); }
// Same rule as above: the bleed check is on unless a stored false turns it off.
bool AppDelegate::bleedCheckOn() const { return d_.storedBool(QStringLiteral("callBleedCheck")).value_or(true); }
