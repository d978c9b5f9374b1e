/*
 * Runs the roster fixtures, each reporting through `check`. Each fixture builds its input in code,
 * on drawn pictures, or from stored screenshots, passes it through the name readers, `pass`,
 * `looksLikeGallery` or `save`, and compares the result with an expected value. `selftest` runs
 * them in a fixed order. The hour-long call is built once and used twice: `hourLong` checks it,
 * and `rosterFiles` saves it and expects its four people. A fixture whose input cannot be found
 * reports a line through `note` and makes no check.
 */
#include "calls/RosterCapture.h"
#include "calls/SnapshotTaker.h"
#include "core/Files.h"
#include "core/JsonLines.h"
#include "platform/vision/TextRecognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace RosterCapture {
namespace {
const QString ax = QStringLiteral("ax");
const QString ocr = QStringLiteral("ocr");
// A fixed start in seconds since 1970. Every fixture time is an offset from it, so the checks can
// compare exact values.
constexpr double t0 = 1795453200;

// Renders a list as `["A", "B"]` so a failing check shows what was read.
QString quoted(const QStringList& names) {
  QStringList q;
  for (const QString& n : names) q << QLatin1Char('"') + n + QLatin1Char('"');
  return QLatin1Char('[') + q.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The expected list shows every rule at once. "(Host)" and "(Me)" are cut off, and the trailing
// space of "Jordan Sample " is trimmed. "Morgan Tester" folds into the earlier "MORGAN TESTER",
// because the first spelling wins. The control and profile lines give no name.
void participantsTree(const SelfTestCheck& check) {
  const QStringList panel = {
      "Gallery view",
      "Avery Example (Host), Computer audio unmuted, Video on, active speaker",
      "Jordan Sample , Computer audio muted, Video on",
      "MORGAN TESTER, Computer audio muted, Video off",
      "Morgan Tester, Computer audio muted, Video on",
      "Zoë Fixture, Computer audio unmuted, Video off",
      "Lucía de Prueba, Computer audio muted, Video on",
      "Dorian Owner (Me), Computer audio unmuted, Video on",
      "Casey Dummy, Computer audio muted, Video off",
      "Riley Placeholder, Computer audio muted, Video on",
      "View Avery Example's profile",
      "Unmute my audio",
      "Audio options",
      "1/2",
      "Search, Search"};
  // The order follows the panel, so a reader that sorted or reordered names would fail this check.
  const QStringList expected = {"Avery Example", "Jordan Sample",  "MORGAN TESTER", "Zoë Fixture",
                                "Lucía de Prueba", "Dorian Owner", "Casey Dummy",   "Riley Placeholder"};
  const QStringList got = names(panel);
  check(got == expected,
        QStringLiteral("roster: a Zoom participants tree gives the full set, suffixes and duplicates folded: ") +
            quoted(got));
  // Each decoy is checked on its own, so one decoy that became a name cannot hide behind the
  // others.
  check(!nameFromDescription(QStringLiteral("Search, Search")) && !nameFromDescription(QStringLiteral("Gallery view")) &&
            !nameFromDescription(QStringLiteral("View Avery Example's profile")),
        QStringLiteral("decoy: Zoom's controls and profile buttons are never people"));
}

// An hour-long call read every 30 s: two people throughout, one who leaves
// before minute 20, one who joins at minute 30.
Call hourLongCall(QStringList* freshAll, Call* control) {
  // The call starts empty, with zero passes. `control` is copied from it before any reading.
  Call call{t0, QStringLiteral("Weekly review"), QStringLiteral("Zoom"), t0, 0, {}};
  *control = call;
  // k runs from 0 to 120 inclusive: 121 readings, the last at 3600 s.
  for (int k = 0; k <= 120; ++k) {
    const double elapsed = 30.0 * k;
    QStringList seen = {"Avery Example", "Jordan Sample"};
    // Morgan's last reading is k = 39 (1170 s), because 1200 is not below 1200. That is why the
    // leaver's `lastSeen` must be t0 + 1170.
    if (elapsed < 1200) seen << "Morgan Tester";
    // Casey first appears at k = 60, 1800 s in, and stays through the last reading at 3600 s.
    if (elapsed >= 1800) seen << "Casey Dummy";
    *freshAll << pass(call, seen, ax, t0 + elapsed);
    // The control gets only the first reading. Without Casey in it, it proves the joiner check
    // could fail.
    if (k == 0) pass(*control, seen, ax, t0);
  }
  return call;
}

// A linear search by exact name, case included. It returns null when no one matches.
const Person* find(const Call& call, const QString& name) {
  for (const Person& p : call.people)
    if (p.name == name) return &p;
  return nullptr;
}

// `freshAll` holds what `pass` returned across all 121 readings. Only the first reading and the
// one at k = 60 should add anything: three names, then Casey.
void hourLong(const SelfTestCheck& check, const Call& call, const QStringList& freshAll, const Call& control) {
  const Person* joiner = find(call, QStringLiteral("Casey Dummy"));
  check(joiner && joiner->firstSeen == t0 + 1800 && joiner->lastSeen == t0 + 3600,
        QStringLiteral("roster: someone who joins at minute 30 is added with their own first-seen time and stays "
                       "current"));
  const Person* leaver = find(call, QStringLiteral("Morgan Tester"));
  check(leaver && leaver->lastSeen == t0 + 1170,
        QStringLiteral("roster: someone who leaves keeps the last time they were seen"));
  // The three names come in the order they were read, then Casey.
  check(freshAll == QStringList{"Avery Example", "Jordan Sample", "Morgan Tester", "Casey Dummy"},
        QStringLiteral("roster: each name is handed off exactly once, late joiners included"));
  check(!find(control, QStringLiteral("Casey Dummy")),
        QStringLiteral("inert control: a reader that only reads at the start misses the minute-30 joiner (the test "
                       "above can fail)"));
}

// "AVERY EXAMPLE" folds onto the earlier "Avery Example". "(Me)" is cut. The clock, the digit and
// the control labels give nothing.
void galleryLines(const SelfTestCheck& check) {
  const QStringList page = {"Avery Example", "Unmute",     "Jordan Sample", "Participants", "Stop Video",
                            "10:42",         "Recording",  "Sam Van Tester", "Morgan Tester", "3",
                            "Share Screen",  "Dorian Owner (Me)", "AVERY EXAMPLE"};
  check(namesFromLines(page) ==
            QStringList{"Avery Example", "Jordan Sample", "Sam Van Tester", "Morgan Tester", "Dorian Owner"},
        QStringLiteral("roster: gallery lines give the names, never the controls or the clock"));
  // A single leading character read from a tile icon is stripped, so "J JORDAN SAMPLE" gives
  // "JORDAN SAMPLE". A name ending in "..." is dropped, and the uncut spelling further down is
  // kept.
  const QStringList badges = {"* Avery Example",      "J JORDAN SAMPLE",     "4 Morgan Tester",
                              "/ Casey Dummy",        "Alexandra Longname-Fixt...", "Alexandra Longname-Fixture",
                              "Pipeline by region",   "REGISTER HERE x",     "1/2"};
  check(namesFromLines(badges) == QStringList{"Avery Example", "JORDAN SAMPLE", "Morgan Tester", "Casey Dummy",
                                              "Alexandra Longname-Fixture"},
        QStringLiteral("roster: tile icons read as text are dropped, a cut-off name is skipped, a sentence is not a "
                       "name"));
}

// "Avery Exanple" is one letter off a known name, so it merges and is not fresh. "Jamie Roth" and
// "Jamie Rush" differ in two letters, so both are new. That makes three people in all.
void misreads(const SelfTestCheck& check) {
  Call call{1, std::nullopt, QStringLiteral("Zoom"), 1, 0, {}};
  pass(call, {QStringLiteral("Avery Example")}, ocr, 1);
  const QStringList fresh =
      pass(call, {QStringLiteral("Avery Exanple"), QStringLiteral("Jamie Roth"), QStringLiteral("Jamie Rush")}, ocr, 2);
  check(fresh == QStringList{"Jamie Roth", "Jamie Rush"} && call.people.size() == 3,
        QStringLiteral("roster: an OCR misread one letter off is the same person; two different short names are not "
                       "merged"));
}

// The gallery has five name lines and one control. The slide has four sentence lines and one real
// name, so a single name must not tip a page into a gallery.
void galleryOrSlide(const SelfTestCheck& check) {
  const bool gallery = looksLikeGallery(
      {"Avery Example", "Jordan Sample", "Morgan Tester", "Casey Dummy", "Riley Placeholder", "Mute"});
  const bool slide = looksLikeGallery(
      {"Q3 revenue grew 12%", "Pipeline by region", "Next steps for the board", "Avery Example", "Hiring plan for 2027"});
  check(gallery && !slide, QStringLiteral("roster: a page of names reads as a gallery; a slide with one name on it does "
                                          "not"));
}

// Twelve names are drawn as tiles and read back with the platform recognizer. Reading at least 10
// of 12 leaves room for two misreads.
void drawnPictures(const SelfTestCheck& check, const TextRecognizer& text) {
  const QStringList twelve = {"Test Person",    "Sample Attendee", "Avery Example",  "Jordan Sample",
                              "Morgan Tester",  "Casey Dummy",     "Riley Placeholder", "Quinn Fixture",
                              "Harper Mockup",  "Rowan Stub",      "Emery Draft",    "Parker Proof"};
  const QImage gallery = drawGallery(twelve);
  // A picture that could not be drawn counts as a failure, not as a skipped check.
  if (gallery.isNull()) {
    check(false, QStringLiteral("roster: could not draw the gallery fixture"));
  } else {
    const QStringList lines = text.lines(gallery);
    std::set<QString> wanted;
    // Read names are matched through `key`, so differences that `key` folds away do not count as
    // misses.
    for (const QString& n : twelve) wanted.insert(key(n));
    int found = 0;
    for (const QString& n : namesFromLines(lines))
      if (wanted.count(key(n))) ++found;
    check(found >= 10, QStringLiteral("roster: OCR of a drawn 12-tile gallery finds the names (%1 of 12)").arg(found));
    check(looksLikeGallery(lines), QStringLiteral("roster: that same gallery is not a slide (the snapshot path drops it)"));
  }
  // A slide that could not be drawn skips this decoy check without failing it.
  const QImage slide = SnapshotTaker::drawSlide(QStringLiteral("TEST: Pipeline review for the quarter"), 0.1);
  if (!slide.isNull())
    check(!looksLikeGallery(text.lines(slide)), QStringLiteral("decoy: a drawn slide is still a slide"));
}

// Two pages of a real attendee grid, with the names of five people known to
// be on them (the last two on page 2), one a line in attendees.txt.
void storedScreenshots(const SelfTestCheck& check, const std::function<void(const QString&)>& note,
                       const TextRecognizer& text, const QString& folder) {
  // Any of the three files missing, or no folder given, leads to the NOT MEASURED note and no
  // check at all.
  const QString prefix = QStringLiteral("roster (Nov 18 screenshots): ");
  const QImage page1(folder + QStringLiteral("/page1.png"));
  const QImage page2(folder + QStringLiteral("/page2.png"));
  const std::optional<QByteArray> known = Files::read(folder + QStringLiteral("/attendees.txt"));
  if (folder.isEmpty() || page1.isNull() || page2.isNull() || !known) {
    note(QStringLiteral("  NOT MEASURED  ") + prefix + QStringLiteral("the screenshots are not on this computer"));
    return;
  }
  const QStringList lines1 = text.lines(page1);
  const QStringList lines2 = text.lines(page2);
  check(looksLikeGallery(lines1) && looksLikeGallery(lines2),
        prefix + QStringLiteral("both Zoom gallery pages read as galleries, never slides"));
  // Page 2 is read one second after page 1, as two passes of the same call.
  Call call{t0, std::nullopt, QStringLiteral("Zoom"), t0, 0, {}};
  pass(call, namesFromLines(lines1), ocr, t0);
  pass(call, namesFromLines(lines2), ocr, t0 + 1);
  // One attendee per non-empty line of the file.
  const QStringList attendees = QString::fromUtf8(*known).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Fewer than five attendees fails the check, since the message names the fourth and fifth.
  bool all = attendees.size() >= 5;
  for (const QString& a : attendees)
    all = all && std::any_of(call.people.begin(), call.people.end(), [&](const Person& p) { return key(p.name) == key(a); });
  const QString pageTwo = attendees.size() >= 5 ? attendees.at(3) + QStringLiteral(" and ") + attendees.at(4) : QString();
  // Besides the known attendees, the two pages together must give at least 24 people.
  check(all && call.people.size() >= 24,
        prefix + QStringLiteral("both pages give %1 people, %2 among them").arg(call.people.size()).arg(pageTwo));
}

// Saves the hour-long call with its four fresh names, then a second call with one new name, into a
// fresh temporary folder. roster.json must then hold both calls, and roster-new.jsonl 4 + 1 = 5
// lines ending with the new name. A folder that cannot be made fails the roster.json check.
void rosterFiles(const SelfTestCheck& check, const Call& hour, const QStringList& hourFresh) {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/roster-selftest-%1-XXXXXX").arg(QCoreApplication::applicationPid()));
  if (!dir.isValid()) {
    check(false, QStringLiteral("roster: roster.json holds every call today, each with its people and their source"));
    return;
  }
  save(hour, hourFresh, dir.path());
  Call second{t0 + 7200, std::nullopt, QStringLiteral("Google Meet"), t0 + 7200, 0, {}};
  const QStringList fresh = pass(second, {QStringLiteral("Jean-Luc Example")}, ocr, t0 + 7200);
  save(second, fresh, dir.path());

  // A missing or unreadable file parses as an empty array. `at` on an empty `QJsonArray` yields an
  // undefined value, so the check fails without a crash.
  const QJsonArray calls =
      QJsonDocument::fromJson(Files::read(dir.filePath(QStringLiteral("roster.json"))).value_or(QByteArray()))
          .object()
          .value(QStringLiteral("calls"))
          .toArray();
  const auto first = callFromJson(calls.at(0).toObject());
  const auto later = callFromJson(calls.at(1).toObject());
  check(calls.size() == 2 && first && first->people.size() == 4 && later && !later->people.empty() &&
            later->people.front().source == ocr,
        QStringLiteral("roster: roster.json holds every call today, each with its people and their source"));
  const auto lines = JsonLines::read(dir.filePath(QStringLiteral("roster-new.jsonl")));
  check(lines.size() == 5 && lines.back().value(QStringLiteral("name")).toString() == QStringLiteral("Jean-Luc Example"),
        QStringLiteral("roster: roster-new.jsonl gets one line per newly seen name"));
}
}  // namespace

// The hour-long call must be built before `hourLong` and `rosterFiles`, which both read it. The
// other fixtures do not depend on each other.
void selftest(const SelfTestCheck& check, const std::function<void(const QString&)>& note, const TextRecognizer& text,
              const QString& screenshots) {
  participantsTree(check);
  QStringList hourFresh;
  Call control;
  const Call hour = hourLongCall(&hourFresh, &control);
  hourLong(check, hour, hourFresh, control);
  galleryLines(check);
  misreads(check);
  galleryOrSlide(check);
  drawnPictures(check, text);
  storedScreenshots(check, note, text, screenshots);
  rosterFiles(check, hour, hourFresh);
}
}  // namespace RosterCapture
