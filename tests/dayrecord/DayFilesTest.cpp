/*
 * Tests the day record's line format and files. It covers DayLine encoding, exact round trips of
 * fractional times, and the decoding rules. It also checks that damaged lines in a day file are
 * skipped while the next append still starts on a fresh line. Private file modes, batch appends,
 * and the difference between a missing and an unreadable day file are checked too. Clock and day
 * names under changing zones, reloading notes on a new root, and fitting rows to a character
 * budget complete the set.
 */
#include "DayRecordFixture.h"
#include "core/DayNames.h"
#include "core/Json.h"
#include "dayrecord/PlatformJson.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace {
int modeOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  // Keeps only the permission bits, so the mode compares directly with 0700 or 0600.
  return st.st_mode & 0777;
}
}  // namespace

TEST(DayLine, EncodesTheDayFileForm) {
  struct Case {
    DayLine line;
    const char* json;
  } cases[] = {
      {{1780000000, QStringLiteral("hello"), std::nullopt, std::nullopt}, R"({"t":1780000000,"text":"hello"})"},
      {{1780000000.25, QStringLiteral("a/b"), QStringLiteral("You"), std::nullopt},
       R"({"t":1780000000.25,"text":"a\/b","who":"You"})"},
      {{5, QStringLiteral("say \"hi\""), QStringLiteral("Other side"), QStringLiteral("layered")},
       R"({"src":"layered","t":5,"text":"say \"hi\"","who":"Other side"})"},
  };
  // who and src are omitted when absent, keys come out sorted, a slash is escaped as \/, and whole
  // times print without a decimal point.
  for (const Case& c : cases) EXPECT_EQ(c.line.encode(), QByteArray(c.json));
}

TEST(DayLine, FractionalTimesReadBackIdentical) {
  // Values with many digits, and a sum that floating point cannot hold exactly, must each decode
  // to the same double, so the writer must print enough digits.
  for (double t : {1780000000.123456789, 1780000000.1, 0.30000000000000004, 1780012345.999999}) {
    const DayLine line{t, QStringLiteral("x"), std::nullopt, std::nullopt};
    const auto back = DayLine::fromJson(*Json::decodeObject(line.encode()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->t, t);
  }
  // number prints whole values with no exponent and no fraction: 1780000000.5e3 becomes
  // 1780000000500.
  EXPECT_EQ(PlatformJson::number(1780000000.5e3), QByteArray("1780000000500"));
  EXPECT_EQ(PlatformJson::number(1000250.0), QByteArray("1000250"));
}

TEST(DayLine, DecodingTable) {
  struct Case {
    const char* json;
    bool decodes;
    bool hasWho;
  } cases[] = {
      {R"({"t":5,"text":"hi","extra":1})", true, false},
      {R"({"t":5,"text":"hi","who":null,"src":null})", true, false},
      {R"({"t":5,"text":"hi","who":"You"})", true, true},
      {R"({"text":"hi"})", false, false},
      {R"({"t":5})", false, false},
      {R"({"t":"5","text":"hi"})", false, false},
      {R"({"t":5,"text":"hi","who":7})", false, false},
      // Only the years 1970 to 9999 are times; anything else is a damaged line.
      {R"({"t":0,"text":"hi"})", true, false},
      {R"({"t":253402300799.5,"text":"hi"})", true, false},
      {R"({"t":253402300800,"text":"hi"})", false, false},
      {R"({"t":17935022222222222010,"text":""})", false, false},
      {R"({"t":-0.5,"text":"hi"})", false, false},
      {R"({"t":1e300,"text":"hi"})", false, false},
  };
  // who and src may be null or absent, and extra keys are ignored. t must be a number, and text
  // and who must be text when they are present.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Dereferences the decoded object without a check, so every case must be a JSON object.
    const auto line = DayLine::fromJson(*Json::decodeObject(QByteArray(c.json)));
    EXPECT_EQ(line.has_value(), c.decodes);
    if (line) EXPECT_EQ(line->who.has_value(), c.hasWho);
  }
}

TEST_F(DayRecordTest, DamagedLinesCostOnlyThemselves) {
  const QString path = dayFile(QStringLiteral("2026-11-18"));
  QByteArray bytes = R"({"t":1,"text":"one"})" "\n"
                     R"({"t":2,"text":"tw)" "\xff\xfe" R"(o"})" "\n"   // a bad byte
                     "not json at all\n"
                     R"({"text":"no time"})" "\n"
                     R"({"t":3,"text":"three","who":null})" "\n"
                     R"({"t":4,"text":"tor)";                            // torn by a crash
  // Of these lines, only t=1 and t=3 survive. The bad byte, the non-JSON line, the line with no
  // time and the torn tail are all dropped.
  TestEnv::writeFile(path, bytes);
  auto lines = DayMemory::readDayFile(path).value();
  std::vector<double> times;
  for (const DayLine& l : lines) times.push_back(l.t);
  EXPECT_EQ(times.front(), 1);
  EXPECT_EQ(times.back(), 3);
  // A null who reads back as absent.
  EXPECT_FALSE(lines.back().who);

  // The next append starts on its own line instead of gluing onto the torn one.
  DayMemory::append({5, QStringLiteral("five"), std::nullopt, std::nullopt}, path);
  lines = DayMemory::readDayFile(path).value();
  EXPECT_EQ(lines.back().t, 5);
  EXPECT_EQ(lines.back().text, QStringLiteral("five"));
}

TEST_F(DayRecordTest, FilesAndFoldersArePrivate) {
  const QString path = dayFile(QStringLiteral("2026-11-18"));
  DayMemory::append({1, QStringLiteral("one"), std::nullopt, std::nullopt}, path);
  EXPECT_EQ(TestEnv::readFile(path), QByteArray(R"({"t":1,"text":"one"})" "\n"));
  // Appending creates the Transcripts folder with mode 0700 and the day file with mode 0600.
  EXPECT_EQ(modeOf(root + QStringLiteral("/Transcripts")), 0700);
  EXPECT_EQ(modeOf(path), 0600);
  // Rewriting with no lines leaves an empty file that keeps its 0600 mode.
  DayMemory::writeJSONL(std::vector<DayLine>{}, path);
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_EQ(QFileInfo(path).size(), 0);
  EXPECT_EQ(modeOf(path), 0600);
}

TEST_F(DayRecordTest, AppendManyLines) {
  const QString path = root + QStringLiteral("/Transcripts/waiting.jsonl");
  const DayLine one{1, QStringLiteral("a"), std::nullopt, std::nullopt};
  DayMemory::appendJSONL({one}, path);  // no Transcripts folder yet: nothing is written
  EXPECT_FALSE(QFileInfo::exists(path));
  QDir().mkpath(root + QStringLiteral("/Transcripts"));
  // An empty batch creates no file, even once the folder exists.
  DayMemory::appendJSONL({}, path);
  EXPECT_FALSE(QFileInfo::exists(path));
  DayMemory::appendJSONL({{1, QStringLiteral("a"), std::nullopt, std::nullopt},
                          {2, QStringLiteral("b"), QStringLiteral("You"), std::nullopt}},
                         path);
  EXPECT_EQ(TestEnv::readFile(path), QByteArray(R"({"t":1,"text":"a"})" "\n" R"({"t":2,"text":"b","who":"You"})" "\n"));
}

TEST_F(DayRecordTest, UnreadableDayFileIsNotAnEmptyDay) {
  // A day file that does not exist reads as an empty day, not as a failure.
  EXPECT_EQ(DayMemory::readDayFile(dayFile(QStringLiteral("2026-01-01")))->size(), 0u);
  const QString path = dayFile(QStringLiteral("2026-11-18"));
  TestEnv::writeFile(path, R"({"t":1,"text":"one"})" "\n");
  ::chmod(QFile::encodeName(path).constData(), 0);
  if (::geteuid() != 0) EXPECT_FALSE(DayMemory::readDayFile(path));  // root reads through modes
  ::chmod(QFile::encodeName(path).constData(), 0600);
}

TEST(DayNamesOfTheRecord, ClockDayAndZoneChange) {
  ScopedZone zone("UTC");
  const double twoPm = utcAt(2026, 11, 18, 14, 0, 0);
  // clock uses lowercase 12-hour times and drops ":00" on the hour, so midnight is 12am.
  EXPECT_EQ(DayMemory::clock(twoPm), QStringLiteral("2pm"));
  EXPECT_EQ(DayMemory::clock(twoPm + 300), QStringLiteral("2:05pm"));
  EXPECT_EQ(DayMemory::clock(utcAt(2026, 11, 18, 0, 0, 0)), QStringLiteral("12am"));
  EXPECT_EQ(DayMemory::dayName(utcAt(2026, 11, 18, 23, 59, 59)), QStringLiteral("2026-11-18"));
  EXPECT_EQ(DayMemory::dayName(utcAt(2026, 11, 19, 0, 0, 0)), QStringLiteral("2026-11-19"));
  EXPECT_EQ(DayMemory::longDay(QStringLiteral("2026-11-18")), QStringLiteral("Wednesday, November 18, 2026"));
  EXPECT_EQ(DayMemory::longDay(QStringLiteral("someday")), QStringLiteral("someday"));
  // segmentName drops fractional seconds, so 9.9 s becomes 09, and ends with the zone's offset.
  EXPECT_EQ(DayMemory::segmentName(utcAt(2026, 11, 18, 14, 5, 9.9)), QStringLiteral("2026-11-18_14-05-09+0000"));

  const double lateEvening = utcAt(2026, 11, 19, 2, 0, 0);
  {
    ScopedZone west("America/New_York");
    // 02:00 UTC is 21:00 the evening before at -0500, so the day, the clock and the segment name
    // all follow the zone in force.
    EXPECT_EQ(DayMemory::dayName(lateEvening), QStringLiteral("2026-11-18"));
    EXPECT_EQ(DayMemory::clock(lateEvening), QStringLiteral("9pm"));
    EXPECT_EQ(DayMemory::segmentName(lateEvening), QStringLiteral("2026-11-18_21-00-00-0500"));
  }
  // Once the inner zone's scope ends, UTC applies again.
  EXPECT_EQ(DayMemory::dayName(lateEvening), QStringLiteral("2026-11-19"));
}

TEST_F(DayRecordTest, NewRootReloadsTodaysNotes) {
  TestEnv::waitFor([] { return false; }, 20);  // the fixture's own reload lands first
  int changes = 0;
  memory->onChange = [&] { ++changes; };
  const QString other = TestEnv::freshDir(QStringLiteral("other"));
  RememberNote note{1, 1, 2, QStringLiteral("todo"), QStringLiteral("Call the dentist"), QStringLiteral("keywords"), {}};
  QDir().mkpath(other + QStringLiteral("/Remember"));
  DayMemory::writeJSONL(std::vector<RememberNote>{note}, other + QStringLiteral("/Remember/2026-11-18.jsonl"));
  memory->setRoot(other);
  // setRoot reloads today's notes in the background and calls onChange when they are in, so the
  // test waits for the count.
  ASSERT_TRUE(TestEnv::waitFor([&] { return changes == 1; }));
  ASSERT_EQ(memory->todayNotes.size(), 1u);
  EXPECT_EQ(memory->todayNotes[0], note);
  memory->setRoot(other);  // the same root again reloads nothing
  TestEnv::waitFor([] { return false; }, 50);
  EXPECT_EQ(changes, 1);
  // rootBox reports the newly set root.
  EXPECT_EQ(memory->rootBox(), other);
}

TEST(DayLine, FitTakesWholeRowsUntilTheFirstThatDoesNotFit) {
  const double t = 1780000000;
  const DayLine a{t, QStringLiteral("short"), std::nullopt, std::nullopt};
  const DayLine b{t + 60, QStringLiteral("a much longer line that will not fit"), QStringLiteral("You"), std::nullopt};
  const DayLine c{t + 120, QStringLiteral("é"), std::nullopt, std::nullopt};
  // A row is the clock in brackets, a space, and the text. The rows of b and c come from row()
  // itself because b also carries a speaker.
  const QString ra = "[" + DayNames::clock(a.t) + "] short", rb = b.row(), rc = c.row();
  EXPECT_EQ(ra, a.row());
  const int la = ra.size(), lb = rb.size(), lc = rc.size();
  const struct {
    int budget;
    QString text;
  } cases[] = {
      {la - 1, ""},
      {la, ra},
      {la + 1 + lb - 1, ra},  // b does not fit, and c after it is not taken even though it would
      {la + 1 + lb, ra + "\n" + rb},
      {la + 1 + lb + 1 + lc, ra + "\n" + rb + "\n" + rc},
  };
  // fit joins rows with newlines, counts each newline against the budget, and stops at the first
  // row that would overflow it.
  for (const auto& k : cases) EXPECT_EQ(DayLine::fit({a, b, c}, k.budget), k.text) << k.budget;
  // No lines give empty text, whatever the budget.
  EXPECT_EQ(DayLine::fit({}, 100), "");
  // A letter with a combining accent counts once.
  const DayLine d{c.t, QString::fromUtf8("e\xcc\x81"), std::nullopt, std::nullopt};
  // The budget lc leaves room for a single letter, yet the two-code-point letter still fits.
  EXPECT_EQ(DayLine::fit({d}, lc), d.row());
}
