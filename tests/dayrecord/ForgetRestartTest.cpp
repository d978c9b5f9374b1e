#include "DayRecordFixture.h"
#include "ToneFiles.h"
#include "core/Json.h"

// What a forget leaves behind must hold after the process ends: the next
// record on the same root withholds the span, and a stretch that was still
// off the record when the process died is forgotten then.
class ForgetRestartTest : public DayRecordTest {
 protected:
  // The record ends (its queued work done) and a new one takes the root.
  DayMemory& restart() {
    memory->flushIO();
    memory.reset();
    memory = std::make_unique<DayMemory>(clock);
    memory->setSupportDir(support);
    memory->setRoot(root);
    return *memory;
  }
  const double ten = utcAt(2026, 11, 18, 10, 0, 0);
};

TEST_F(ForgetRestartTest, AForgottenSpanIsStillWithheldAfterARestart) {
  clock.setNow(ten + 600);
  memory->forget(ten + 60, ten + 120);
  DayMemory& next = restart();
  EXPECT_EQ(next.forgotten, (std::vector<DayMemory::Span>{{ten + 60, ten + 120}}));

  std::optional<std::optional<int>> answer;
  next.addRecovered({{{ten + 90, QStringLiteral("said in the forgotten minute"), QStringLiteral("Other side"),
                        QStringLiteral("recovered")},
                       ten + 88}},
                     root, [&](std::optional<int> n) { answer = n; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 0);
  next.flushIO();
  EXPECT_FALSE(QFileInfo::exists(dayFile(QStringLiteral("2026-11-18"))));

  // Setting the root again reads the span once, not twice.
  next.setRoot(TestEnv::freshDir());
  next.setRoot(root);
  EXPECT_EQ(next.forgotten.size(), 1u);
}

TEST_F(ForgetRestartTest, AStretchLeftOffTheRecordIsSilencedAtTheNextRootSet) {
  const QString segment = root + QStringLiteral("/2026-11-18_10-00-00+0000.aac");
  ASSERT_TRUE(ToneFiles::make(segment, 30));
  clock.setNow(ten + 10);
  memory->goOffRecord(ten + 10);
  clock.setNow(ten + 20);
  DayMemory& next = restart();  // killed while off the record: no back on the record ran
  next.flushIO();

  EXPECT_TRUE(ToneFiles::silentOnly(ToneFiles::levels(segment), 10, 20));
  EXPECT_EQ(next.forgotten, (std::vector<DayMemory::Span>{{ten + 10, ten + 20}}));
  EXPECT_EQ(next.forgetGuardUntil, DayMemory::distantPast);  // words heard at launch are kept
  const auto state = Json::decodeObject(TestEnv::readFile(next.stateFile()));
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->contains(QStringLiteral("offRecordSince")));

  // Nothing is forgotten twice.
  EXPECT_EQ(restart().forgotten.size(), 1u);
}
