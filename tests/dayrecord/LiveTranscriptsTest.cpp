#include "DayRecordFixture.h"
#include "core/JsonLines.h"
#include "dayrecord/HealthLog.h"
#include "dayrecord/LiveTranscripts.h"

#include <random>
#include <sys/stat.h>

namespace {
ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
}  // namespace

// A day written the way the record writes it (mostly lines in time order,
// now and then a late line, a health row, a kept meeting, a rewrite of the
// day file) renders, after every step, exactly the Markdown of the whole
// day; and only the steps that change something earlier replace the file.
TEST_F(DayRecordTest, LiveMarkdownIsTheWholeDaysMarkdownAtEveryStep) {
  const QString day = QStringLiteral("2026-11-18");
  const QString md = root + QStringLiteral("/Transcripts/2026-11-18.md");
  const double start = utcAt(2026, 11, 18, 8, 58, 30);
  const char* speakers[] = {"You", "Other side", nullptr, "Ann", "You"};
  std::mt19937 random(20261118);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto whole = [&] {
    auto lines = DayMemory::readDayFile(dayFile(day)).value();
    return DayMemory::transcriptMarkdown(DayMemory::longDay(day), lines, DayMemory::keptMeetings(root, day),
                                         DayMemory::healthGaps(root, day))
        .toUtf8();
  };

  LiveTranscripts live;
  double t = start;
  double lastStart = start;  // the start of the last conversation, roughly
  int inPlace = 0;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const int kind = pick(100);
    bool earlier = false;
    if (kind < 80) {  // the next line
      const double pause = pick(12) == 0 ? 481 + pick(900) : pick(40) == 0 ? 0 : pick(90) + pick(1000) / 1000.0;
      if (pause > 480) lastStart = t + pause;
      t += pause;
      const char* who = speakers[pick(5)];
      DayMemory::append({t, QStringLiteral("words %1 é ✓").arg(step),
                         who ? std::optional<QString>(QString::fromUtf8(who)) : std::nullopt, std::nullopt},
                        dayFile(day));
    } else if (kind < 88) {  // a late line: inside the last conversation or before it
      const double back = pick(3) == 0 ? t - start + 1 : (t - lastStart) * pick(100) / 100.0;
      earlier = t - back < lastStart;
      DayMemory::append({t - back, QStringLiteral("late %1").arg(step), QStringLiteral("You"), QStringLiteral("layered")},
                        dayFile(day));
    } else if (kind < 93) {  // a gap the capture wrote down
      const qint64 from = static_cast<qint64>(t) - pick(600);
      HealthLog::append(root, {{"from", from}, {"to", from + 1 + pick(200)}, {"why", "mic stopped"}, {"restarted", true}});
      earlier = true;
    } else if (kind < 96) {  // a kept meeting
      JsonLines::append(root + QStringLiteral("/Meetings/index.jsonl"),
                        {{"day", day}, {"from", t - pick(3000)}, {"to", t + pick(3000)}, {"title", "Standup"}});
      earlier = true;
    } else {  // a rewrite (a forget, room names)
      auto lines = DayMemory::readDayFile(dayFile(day)).value();
      if (!lines.empty()) lines.erase(lines.begin() + pick(static_cast<int>(lines.size())));
      ASSERT_TRUE(DayMemory::writeJSONL(lines, dayFile(day)));
      earlier = true;
    }
    const ino_t before = inodeOf(md);
    live.touched(root, day);
    EXPECT_FALSE(live.renderDue(start + step, true));
    ASSERT_EQ(TestEnv::readFile(md), whole());
    if (before != 0 && !earlier) {
      EXPECT_EQ(inodeOf(md), before) << "a line at the end replaced the whole file";
      ++inPlace;
    }
  }
  EXPECT_GT(inPlace, 250);
}

// The Markdown of other days stays the record's; renders wait their turn.
TEST_F(DayRecordTest, LiveMarkdownRendersADayAtMostEveryFiveSeconds) {
  const QString day = QStringLiteral("2026-11-18");
  const QString md = root + QStringLiteral("/Transcripts/2026-11-18.md");
  const double t = utcAt(2026, 11, 18, 9, 0, 0);
  LiveTranscripts live;
  DayMemory::append({t, QStringLiteral("one"), std::nullopt, std::nullopt}, dayFile(day));
  live.touched(root, day);
  EXPECT_FALSE(live.renderDue(t, false));
  DayMemory::append({t + 1, QStringLiteral("two"), std::nullopt, std::nullopt}, dayFile(day));
  live.touched(root, day);
  EXPECT_TRUE(live.renderDue(t + 4, false));
  EXPECT_FALSE(TestEnv::readFile(md).contains("two"));
  EXPECT_FALSE(live.renderDue(t + 5, false));
  EXPECT_TRUE(TestEnv::readFile(md).contains("two"));

  // A Markdown file someone else replaced is written whole again, not patched.
  TestEnv::writeFile(md, "edited by hand");
  DayMemory::append({t + 10, QStringLiteral("three"), std::nullopt, std::nullopt}, dayFile(day));
  live.touched(root, day);
  EXPECT_FALSE(live.renderDue(t + 10, false));
  EXPECT_TRUE(TestEnv::readFile(md).startsWith("# Transcript, "));
  EXPECT_TRUE(TestEnv::readFile(md).contains("two three"));
}

// A gap the capture writes down while no one speaks (the recorder back after
// a full disk) reaches the day's Markdown on the ticks alone.
TEST_F(DayRecordTest, AGapWrittenWhileNoOneSpeaksShowsOnTheNextTicks) {
  const double t = utcAt(2026, 11, 18, 9, 0, 0);
  clock.setNow(t);
  memory->ingest(QStringLiteral("the last words before the outage"), t, QStringLiteral("You"), false);
  memory->flushIO();
  const auto g = static_cast<qint64>(t) + 60;
  HealthLog::append(root, {{"episode", g}, {"from", g}, {"to", g + 600}, {"gap", true}, {"restarted", true},
                           {"why", "the recordings folder could not be written: the disk is full"}});
  for (double now = t + 660; now <= t + 666; now += 1) {
    clock.setNow(now);
    memory->tick(now);
  }
  memory->io().sync([] {});
  EXPECT_TRUE(TestEnv::readFile(memory->transcriptMD(QStringLiteral("2026-11-18")))
                  .contains("_Recording gap, 9:01am to 9:11am (the recordings folder could not be written: the disk "
                            "is full)._"));
}
