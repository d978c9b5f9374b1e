// A pass cut off at any point (the process ends inside one of its renames,
// or right after it stored the ledger) is finished by the next pass: every
// file's own contents under the name an uninterrupted pass gives, no
// temporary name and no rename record left.
#include "core/Settings.h"
#include "segments/ZoneFixture.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace SegmentZones;

namespace {

// Segments in two chains (in one the file listed first moves onto the name
// of one listed later) and one of the offset form, a kept clip, titles,
// caches in both cache folders (one older cache stands in the way) and flags.
void build(ZoneFixture& z) {
  const double t0 = z.t0;
  z.put(s("2026-11-08_05-15-00.aac"), "written in Los Angeles", t0 - 18000 + 1);
  z.put(s("2026-11-08_08-15-00.aac"), "written in Istanbul", t0 - 46800 + 1);
  z.put(s("2026-11-08_21-15-00.aac"), "A audio", t0 + 1);
  z.put(s("2026-11-08_13-15-00.aac"), "B audio", t0 - 28800 + 1);
  z.put(s("2026-11-08_21-45-00+0300.aac"), "C audio");
  z.put(s("Saved/2026-11-08_20-15-00.aac"), "clip", t0);
  z.put(s(".organized/2026-11-08_21-15-00.aac.json"), "A title");
  z.put(s(".organized/2026-11-08_13-15-00.aac.json"), "B title");
  z.put(s(".organized/2026-11-08_21-45-00+0300.aac.json"), "C title");
  z.put(s(".organized/2026-11-08_20-15-00.aac.json"), "clip title");
  z.put(s("Transcripts/diarize/2026-11-08_21-15-00.json"), "A speakers", t0 + 1000);
  z.put(s("Transcripts/diarize/2026-11-08_13-15-00.json"), "B speakers", t0 + 1000);
  z.put(s("Transcripts/diarize/2026-11-08_21-45-00+0300.json"), "C speakers", t0 + 3000);
  z.put(s("Transcripts/diarize/2026-11-08_13-45-00-0500.json"), "older speakers", t0 - 777600);
  z.put(s(".sounds/files/2026-11-08_21-15-00.json"), "A sounds", t0 + 1000);
  z.put(flagsFile, R"({"2026-11-08_21-15-00.aac":{"hidden":true},"2026-11-08_13-15-00.aac":{"kept":true},)"
                   R"("2026-11-08_21-45-00+0300.aac":{"pinned":true}})");
}

Ledger trip(double t0) { return {{0, s("America/New_York")}, {t0 - 86400, s("Europe/Istanbul")}}; }

// Counts the pass's renames and replaces; ends the process at call `cutAt`.
Disk cutting(const Disk& inner, int* calls, int cutAt) {
  Disk d = inner;
  d.rename = [inner, calls, cutAt](const QString& from, const QString& to, QString* why) {
    if ((*calls)++ == cutAt) ::_exit(0);
    return inner.rename(from, to, why);
  };
  d.replace = [inner, calls, cutAt](const QString& from, const QString& to) {
    if ((*calls)++ == cutAt) ::_exit(0);
    return inner.replace(from, to);
  };
  return d;
}
}  // namespace

TEST(CutOff, EveryCutPointIsFinishedByTheNextPass) {
  ZoneFixture whole;
  build(whole);
  const double at = whole.t0 + 86400;
  int calls = 0;
  whole.disk = cutting(whole.disk, &calls, -2);
  Ledger ledger = trip(whole.t0);
  whole.pass(ledger, at);
  const QMap<QString, QByteArray> want = whole.tree();
  ASSERT_GE(calls, 20);
  ASSERT_EQ(want.value(s("2026-11-08_13-15-00.aac")), "A audio");
  ASSERT_EQ(want.value(s("2026-11-08_08-15-00.aac")), "written in Los Angeles");
  ASSERT_EQ(want.value(s("Transcripts/diarize/2026-11-08_13-45-00-0500.json.stale")), "older speakers");
  ASSERT_FALSE(want.contains(pendingFile));
  ASSERT_EQ(ledger, (Ledger{{0, s("America/New_York")}}));

  // -1: right after the working ledger was stored; n: before the pass's call n.
  for (int cut = -1; cut < calls; ++cut) {
    SCOPED_TRACE(cut);
    ZoneFixture z;
    build(z);
    const QString settings = TestEnv::freshDir() + s("/ledger.json");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int made = 0;
      z.disk = cutting(z.disk, &made, cut);
      Ledger given = trip(z.t0);
      z.pass(given, at, [&](const Ledger& l) {
        UserDefaults stored(settings);
        save(stored, l);
        if (cut == -1) ::_exit(0);
      });
      ::_exit(3);  // the pass ended before its cut
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Ledger stored = load(UserDefaults(settings));
    EXPECT_FALSE(stored.empty());
    z.pass(stored, at);
    const QMap<QString, QByteArray> got = z.tree();
    EXPECT_EQ(got, want);
    for (const QString& name : got.keys()) EXPECT_FALSE(name.contains(tmpPrefix)) << name.toStdString();
    EXPECT_EQ(stored, (Ledger{{0, s("America/New_York")}}));
  }
}
