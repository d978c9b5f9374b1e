// The zone self-test's last groups: adopting older clips, segment names in
// time order, and the lid rule of the capture health check.
#include "capture/CaptureHealth.h"
#include "dayrecord/DayMemory.h"
#include "selftest/ZoneFixtures.h"

#include <QDir>
#include <cmath>

namespace SegmentZones::Fixtures {
namespace {

// Older clips: a clip saved under a bare wall-clock name is adopted under the name with its
// offset, taking its title along. The repeated-hour part runs only when the system zone is New
// York.
void olderClips(Run& r) {
  const QTimeZone here = QTimeZone::systemTimeZone();
  const QString d7 = r.d7 = r.folder(s("vz-zones-c-"));
  const QString saved = d7 + s("/Saved");
  QDir().mkpath(saved);
  QDir().mkpath(d7 + s("/.organized"));
  const QString older = stamp(r.t0, here) + s(".aac"), newer = offsetStamp(r.t0, here) + s(".aac");
  put(d7, s("Saved/") + older, "old clip");
  put(d7, s(".organized/") + older + s(".json"), "old title");
  // The start passed in carries a fraction, t0 + 0.4, yet the clip is expected under the
  // whole-second name of t0.
  DayMemory::adoptOlderClip(saved, d7, r.t0 + 0.4, s("aac"));
  r.check(body(d7, s("Saved/") + newer) == s("old clip") && !there(d7, s("Saved/") + older) &&
              there(d7, s(".organized/") + newer + s(".json")),
          s("a clip kept before 1.14.84 is taken to the newer name with its title"));
  // The newer name now exists, so adopting a second older clip must leave that clip where it is.
  put(d7, s("Saved/") + older, "second");
  DayMemory::adoptOlderClip(saved, d7, r.t0, s("aac"));
  r.check(there(d7, s("Saved/") + older), s("control: a newer-form clip already there is never overwritten"));

  if (QTimeZone::systemTimeZoneId() != QByteArrayLiteral("America/New_York")) return;
  const QString repeated = s("2026-11-01_01-30-00.aac");
  // tc is the first 1:30 of the repeated hour, read from its -0400 offset. first is the moment the
  // bare name reads as, and the other 1:30 lies an hour away from it.
  const double tc = splitOffset(s("2026-11-01_01-30-00-0400.aac"))->t;
  const double first = DayMemory::segmentStart(repeated).value_or(0);
  put(d7, s("Saved/") + repeated, "one of the two");
  DayMemory::adoptOlderClip(saved, d7, first == tc ? tc + 3600 : tc, s("aac"));
  r.check(there(d7, s("Saved/") + repeated), s("an older clip from the repeated hour is not taken for the other 1:30am"));
  DayMemory::adoptOlderClip(saved, d7, first, s("aac"));
  r.check(there(d7, s("Saved/") + repeated), s("nor for the 1:30am its name reads as: in that hour the name proves neither"));
}

void namingAndOrder(Run& r) {
  // 01:00-0400 is 05:00 UTC and 01:00-0500 is 06:00 UTC, so a sorts first; the stray name is
  // dropped from the list.
  const QString a = s("2026-11-01_01-00-00-0400.aac"), b = s("2026-11-01_01-00-00-0500.aac");
  r.check(DayMemory::chronological({s("2026-11-09_temp.aac"), b, a}) == QStringList{a, b},
          s("a stray file is never \"the newest\" recording"));
  // t0 is in whole seconds, so flooring t0 + 0.7 gives t0 back.
  const auto parsed = splitOffset(offsetStamp(std::floor(r.t0 + 0.7), QTimeZone::systemTimeZone()) + s(".aac"));
  r.check(parsed && parsed->t == r.t0, s("a new clip's name states its start to the second"));
}

void lid(Run& r) {
  // As the check messages read, the arguments are when the silence began, when the lid closed,
  // when it opened, and now.
  const double closed = 1000, opened = 2000;
  using CaptureHealth::lidExplains;
  r.check(lidExplains(closed, closed, opened, opened + 50), s("the lid explains silence that began when it closed"));
  r.check(!lidExplains(opened + 10, closed, opened, opened + 50),
          s("decoy: silence that began with the lid already open is a real fault"));
  r.check(!lidExplains(closed, closed, opened, opened + 120),
          s("decoy: silence still there two minutes after the lid opened is a real fault"));
  r.check(!lidExplains(closed - 780, closed, opened, opened + 50),
          s("decoy: silence that began 13 minutes before the lid closed is a real fault"));
}
}  // namespace

void clipsOrderAndLid(Run& r) {
  olderClips(r);
  namingAndOrder(r);
  lid(r);
}
}  // namespace SegmentZones::Fixtures
